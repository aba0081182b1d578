// Quality of the two rate converters on a 1 kHz tone converted block by block from 44100 Hz
// to 48000 Hz, as the capture converts it: the signal-to-noise ratio of the result, and how
// far the output frame count strays from the exact ratio over one hour of audio.
//
// Figures are reported as counters; the time column is only the cost of the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/pcm_routines.h"

namespace quillmere {
namespace {

constexpr int IN_RATE = 44100;
constexpr int OUT_RATE = 48000;
constexpr int CHANNELS = 2;
constexpr double TONE_HZ = 1000.0;

const PcmRoutines& routines_for(int which) {
    return which == 0 ? *platform_pcm_routines() : fallback_pcm_routines();
}
const char* label_for(int which) { return which == 0 ? "soxr" : "fallback"; }

// Interleaved stereo s16le of the tone, frames [first, first + frames), same on both sides.
PcmBytes tone_block(std::size_t first, std::size_t frames, double amplitude) {
    PcmBytes out(frames * CHANNELS * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / IN_RATE;
        const auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * TONE_HZ * t)));
        for (int c = 0; c < CHANNELS; ++c) std::memcpy(&out[(i * CHANNELS + static_cast<std::size_t>(c)) * 2], &v, 2);
    }
    return out;
}

// Signal-to-noise-and-distortion: the best-fitting 1 kHz sine (with offset) against the rest.
double snr_db(const std::vector<double>& y) {
    const double w = 2.0 * std::numbers::pi * TONE_HZ / OUT_RATE;
    // Least squares for a·sin + b·cos + c; the tone is many whole periods long, so the
    // normal equations are nearly diagonal, but solve them properly anyway.
    double ss = 0, cc = 0, sc = 0, s1 = 0, c1 = 0, n = 0, ys = 0, yc = 0, y1 = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double s = std::sin(w * static_cast<double>(i));
        const double c = std::cos(w * static_cast<double>(i));
        ss += s * s; cc += c * c; sc += s * c; s1 += s; c1 += c; n += 1;
        ys += y[i] * s; yc += y[i] * c; y1 += y[i];
    }
    // Solve the 3x3 system by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
    const double r[3] = {ys, yc, y1};
    const auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? r[i] : m[i][j];
        coef[k] = det3(mk) / d;
    }
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double fit_tone = coef[0] * std::sin(w * static_cast<double>(i)) + coef[1] * std::cos(w * static_cast<double>(i));
        const double residual = y[i] - fit_tone - coef[2];
        signal += fit_tone * fit_tone;
        noise += residual * residual;
    }
    return 10.0 * std::log10(signal / noise);
}

// 10 s of tone in blocks of the given size (441: 10 ms); the SNR of the left channel after
// the first second.
void BM_ToneSnr(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const double amplitude = static_cast<double>(state.range(1));
    const auto block = static_cast<std::size_t>(state.range(2));
    const PcmRoutines& routines = routines_for(which);
    double snr = 0;
    for (auto _ : state) {
        RateStatePtr rate_state;
        std::vector<double> left;
        PcmBytes out;
        for (std::size_t first = 0; first < static_cast<std::size_t>(IN_RATE) * 10; first += block) {
            const PcmBytes in = tone_block(first, block, amplitude);
            routines.ratecv_into(in, 2, CHANNELS, IN_RATE, OUT_RATE, rate_state, out);
            for (std::size_t i = 0; i + 3 < out.size(); i += CHANNELS * 2) {
                std::int16_t v;
                std::memcpy(&v, &out[i], 2);
                left.push_back(v);
            }
        }
        left.erase(left.begin(), left.begin() + OUT_RATE);
        snr = snr_db(left);
    }
    state.counters["snr_db"] = snr;
    state.counters["tone_dbfs"] = 20.0 * std::log10(amplitude / 32768.0);
    state.counters["block_frames"] = static_cast<double>(block);
    state.SetLabel(label_for(which));
}

// One hour of audio in blocks of the given size; the output frame count against the exact
// count, at the end and at its worst along the way.
void BM_HourFrameCount(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const auto block = static_cast<std::size_t>(state.range(1));
    const PcmRoutines& routines = routines_for(which);
    const std::uint64_t total_in = static_cast<std::uint64_t>(IN_RATE) * 3600;
    double end_drift = 0;
    double worst_drift = 0;
    for (auto _ : state) {
        RateStatePtr rate_state;
        PcmBytes out;
        // 441 frames hold exactly ten periods of the tone, so one block serves the whole hour
        // when the block size is 441; other sizes repeat their own block (the count does not
        // depend on the sound).
        const PcmBytes in = tone_block(0, block, 16384.0);
        std::uint64_t fed = 0;
        std::uint64_t given = 0;
        worst_drift = 0;
        while (fed < total_in) {
            routines.ratecv_into(in, 2, CHANNELS, IN_RATE, OUT_RATE, rate_state, out);
            fed += block;
            given += out.size() / (CHANNELS * 2);
            const double drift = static_cast<double>(given) - static_cast<double>(fed) * OUT_RATE / IN_RATE;
            worst_drift = std::max(worst_drift, std::abs(drift));
        }
        end_drift = static_cast<double>(given) - static_cast<double>(fed) * OUT_RATE / IN_RATE;
    }
    state.counters["drift_frames_at_end"] = end_drift;
    state.counters["worst_drift_frames"] = worst_drift;
    state.counters["block_frames"] = static_cast<double>(block);
    state.SetLabel(label_for(which));
}

BENCHMARK(BM_ToneSnr)->ArgsProduct({{0, 1}, {32000, 16384}, {441, 383}})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HourFrameCount)->ArgsProduct({{0, 1}, {441, 383}})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
