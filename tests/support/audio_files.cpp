/*
 * Test helpers that turn audio into samples and score it. decode_mono runs FFmpeg to convert a
 * file into raw mono PCM in a sibling file and reads that back. sine_pcm builds the 1 kHz tone
 * that is fed into the program, and tone_share measures how much of a decoded signal is still that
 * 1 kHz tone.
 */
#include "tests/support/audio_files.h"

#include <algorithm>
#include <chrono>
#include <complex>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {

std::vector<std::int16_t> decode_mono(const std::filesystem::path& file) {
    const auto raw = file.string() + ".raw";
    platform::ChildProcess decoder({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", file.string(), "-f", "s16le", "-ac",
                                    "1", "-ar", std::to_string(DECODE_RATE), raw});
    // A nonzero exit code and a timeout (no code at all) both yield an empty vector, which is the
    // answer for a file that cannot be decoded.
    if (decoder.wait_for(std::chrono::seconds(60)) != 0) return {};
    const std::string bytes = read_file(raw);
    std::filesystem::remove(raw);
    // An odd trailing byte is dropped by the division; for example, 9601 bytes give 4800 samples.
    // The bytes are copied as they are, so the values are right on a little-endian host.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> sine_pcm(int rate, int channels, double seconds) {
    // The frame count is truncated: 48000 Hz for 0.5 s gives 24000 frames. Each frame is repeated
    // once per channel, so stereo gives 48000 samples.
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::int16_t> samples;
    samples.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t n = 0; n < frames; ++n) {
        const double phase = 2.0 * M_PI * 1000.0 * static_cast<double>(n) / rate;
        // An amplitude of 16384 is half of the int16 range, so every value stays within ±16384.
        const auto value = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(phase)));
        for (int c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

// The share of the signal's energy at 1 kHz (1.0 for a pure tone), as the median over
// 100 ms windows after the first half second (decoders start softly; the capture may skip).
double tone_share(const std::vector<std::int16_t>& samples) {
    // WINDOW is 4800 samples (100 ms at 48000 Hz), and each window yields one share.
    constexpr std::size_t WINDOW = DECODE_RATE / 10;
    // The phase uses the absolute n rather than the offset within the window; that only rotates
    // the sum and leaves its norm unchanged.
    const double step = 2.0 * M_PI * 1000.0 / DECODE_RATE;
    std::vector<double> shares;
    // The first window starts at sample 24000 (0.5 s), and a trailing partial window is skipped.
    for (std::size_t start = DECODE_RATE / 2; start + WINDOW <= samples.size(); start += WINDOW) {
        std::complex<double> sum = 0.0;
        double energy = 0.0;
        for (std::size_t n = start; n < start + WINDOW; ++n) {
            const double x = samples[n];
            sum += x * std::polar(1.0, -step * static_cast<double>(n));
            energy += x * x;
        }
        // This is single-bin DFT power over total power. For a tone of amplitude A over N samples
        // spanning whole periods (4800 samples hold 100 periods), |sum| = A·N/2 and energy =
        // A²·N/2, which gives exactly 1. A silent window scores 0.
        shares.push_back(energy > 0.0 ? 2.0 * std::norm(sum) / (static_cast<double>(WINDOW) * energy) : 0.0);
    }
    // Five windows need 48000 samples, so anything shorter than 1 s scores 0.
    if (shares.size() < 5) return 0.0;
    // nth_element puts the median in place without a full sort. With an even count this picks the
    // upper of the two middle values (index 3 of 6).
    std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2), shares.end());
    return shares[shares.size() / 2];
}

}  // namespace quillmere::test
