// Cost of the capture callback per 10 ms block, as a ratio to a memcpy of the same bytes
// measured in the same run, and the heap allocations it makes per block.
//
// The callback is driven through the scripted audio backend, on this thread, exactly as the
// library's thread would call it; between timed batches the blocks are read back (untimed),
// so the queue never fills and pooled blocks come back. The "WakingWriter" case reads them on
// a second thread that sleeps in read_frame, so every block also pays for waking it. The
// "OverflowOnEveryBlock" case raises a status flag on every buffer, whose log line the callback
// must not build itself.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/audio_capture.h"
#include "tests/support/audio_scripted_backend.h"

// Counting replacements of the global allocation functions; GCC cannot tell that the pair
// matches once it inlines them, hence the one silenced warning.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quillmere {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr int BATCH = 32;  // blocks per timed batch (half the queue)

struct Case {
    int device_rate;
    int device_channels;
    bool soxr;
    bool waiting_reader = false;  // a writer thread asleep in read_frame, woken by every block
    unsigned long status_flags = 0;  // raised on every buffer (a device that overruns throughout)
};

void run_case(benchmark::State& state, const Case& c) {
    auto backend = std::make_shared<ScriptedAudioBackend>();
    backend->devices[0] = AudioDeviceInfo{"bench", static_cast<double>(c.device_rate), c.device_channels};
    backend->open_failure = [&c](int rate, int) -> std::optional<std::string> {
        return rate == c.device_rate ? std::nullopt : std::optional<std::string>("refused");
    };
    const PcmRoutines& routines = c.soxr ? *platform_pcm_routines() : fallback_pcm_routines();
    AudioCapture capture([](const std::string&) {}, backend, routines);
    if (!capture.start(0, 48000, 2)) {
        state.SkipWithError("capture did not start");
        return;
    }

    const std::size_t frames = static_cast<std::size_t>(c.device_rate / 100);  // 10 ms
    std::vector<std::int16_t> input(frames * static_cast<std::size_t>(c.device_channels));
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::int16_t>(
            16000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i / static_cast<std::size_t>(c.device_channels)) / c.device_rate));
    const std::size_t bytes = input.size() * sizeof(std::int16_t);

    // The baseline copies into as many rotating buffers as the capture's block pool holds.
    std::vector<std::vector<std::uint8_t>> copies(80, std::vector<std::uint8_t>(bytes));
    std::size_t next_copy = 0;

    // The stream's first block pays once for setting up the resampler.
    const auto first_start = Clock::now();
    backend->deliver_raw(input.data(), frames);
    const double first_block_us = std::chrono::duration<double, std::micro>(Clock::now() - first_start).count();
    capture.read_frame(0ms);

    // Warm up: every pooled block and the resampler reach their working size.
    for (int i = 0; i < 400; ++i) {
        backend->deliver_raw(input.data(), frames);
        capture.read_frame(0ms);
    }

    // The writer thread as the encoder manager runs it: always waiting for the next block.
    std::atomic<bool> stop_reader{false};
    std::atomic<std::size_t> read_blocks{0};
    std::thread reader;
    if (c.waiting_reader) {
        reader = std::thread([&] {
            while (!stop_reader.load())
                if (capture.read_frame(100ms)) read_blocks.fetch_add(1);
        });
    }
    const auto drain = [&](std::size_t delivered) {
        if (c.waiting_reader) {
            while (read_blocks.load() < delivered) std::this_thread::yield();
        } else {
            while (capture.read_frame(0ms)) {
            }
        }
    };

    double callback_ns = 0;
    double memcpy_ns = 0;
    std::size_t blocks = 0;
    std::size_t callback_allocations = 0;
    for (auto _ : state) {
        const std::size_t before = allocations.load(std::memory_order_relaxed);
        const auto t0 = Clock::now();
        for (int i = 0; i < BATCH; ++i) backend->deliver_raw(input.data(), frames, c.status_flags);
        const auto t1 = Clock::now();
        callback_allocations += allocations.load(std::memory_order_relaxed) - before;

        const auto t2 = Clock::now();
        for (int i = 0; i < BATCH; ++i) {
            std::memcpy(copies[next_copy].data(), input.data(), bytes);
            benchmark::DoNotOptimize(copies[next_copy].data());
            next_copy = (next_copy + 1) % copies.size();
        }
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();

        drain(blocks + BATCH);
        callback_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        memcpy_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
        blocks += BATCH;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    stop_reader = true;
    if (reader.joinable()) reader.join();
    state.counters["callback_ns_per_block"] = callback_ns / static_cast<double>(blocks);
    state.counters["memcpy_ns_per_block"] = memcpy_ns / static_cast<double>(blocks);
    state.counters["ratio_to_memcpy"] = callback_ns / memcpy_ns;
    state.counters["allocs_per_block"] = static_cast<double>(callback_allocations) / static_cast<double>(blocks);
    state.counters["unpooled_blocks"] = static_cast<double>(capture.unpooled_blocks());
    state.counters["input_bytes"] = static_cast<double>(bytes);
    state.counters["first_block_us"] = first_block_us;
}

void BM_Callback_48k_Stereo_NoConversion(benchmark::State& state) { run_case(state, {48000, 2, true}); }
void BM_Callback_48k_Stereo_NoConversion_WakingWriter(benchmark::State& state) {
    run_case(state, {48000, 2, true, true});
}
void BM_Callback_48k_Stereo_OverflowOnEveryBlock(benchmark::State& state) {
    run_case(state, {48000, 2, true, false, STREAM_INPUT_OVERFLOW});
}
void BM_Callback_48k_MonoToStereo(benchmark::State& state) { run_case(state, {48000, 1, true}); }
void BM_Callback_44k1_To_48k_Soxr(benchmark::State& state) { run_case(state, {44100, 2, true}); }
void BM_Callback_44k1_To_48k_Fallback(benchmark::State& state) { run_case(state, {44100, 2, false}); }

BENCHMARK(BM_Callback_48k_Stereo_NoConversion)->UseManualTime();
BENCHMARK(BM_Callback_48k_Stereo_NoConversion_WakingWriter)->UseManualTime();
BENCHMARK(BM_Callback_48k_Stereo_OverflowOnEveryBlock)->UseManualTime();
BENCHMARK(BM_Callback_48k_MonoToStereo)->UseManualTime();
BENCHMARK(BM_Callback_44k1_To_48k_Soxr)->UseManualTime();
BENCHMARK(BM_Callback_44k1_To_48k_Fallback)->UseManualTime();

}  // namespace
}  // namespace quillmere

BENCHMARK_MAIN();
