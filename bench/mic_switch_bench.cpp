// Switching the input device while eight real FFmpeg encoders run, as a user pressing Refresh
// or picking another device while connected. The GUI thread must take the capture over from
// the writer thread before it starts the new stream; reported over 20 switches: how long that
// hand-over waited (longest and median), how long the whole switch took (the old stream's
// stop and the new one's start included), and whether any encoder lost a block.
// Needs the sine device and FFmpeg: run it through bench/mic_switch.sh.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "engine/audio_library.h"
#include "engine/streamer.h"

namespace {

using namespace std::chrono_literals;
using namespace quillmere;

constexpr int ENCODERS = 8;
constexpr int SWITCHES = 20;
constexpr auto SETTLE_TIME = 3s;
constexpr auto BETWEEN_SWITCHES = 500ms;

double milliseconds(std::chrono::steady_clock::duration time) {
    return std::chrono::duration<double, std::milli>(time).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_SwitchInputWhileEightEncodersRun(benchmark::State& state) {
    AudioLibrary library;
    const char* device_name = std::getenv("QUILLMERE_BENCH_DEVICE");
    const std::optional<int> found =
        library.backend() ? bench::find_device(*library.backend(), device_name ? device_name : "pulse_sine") : std::nullopt;
    if (!found) {
        state.SkipWithError("no capture device (run bench/mic_switch.sh)");
        return;
    }
    const int device = *found;
    const auto folder = std::filesystem::temp_directory_path() / ("quillmere-mic-switch-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    for (auto _ : state) {
        std::vector<std::string> log;
        EncoderManager manager([&](const std::string& line) { log.push_back(line); });
        manager.start(device, bench::mp3_encoders(folder, ENCODERS));
        if (!manager.is_running()) {
            state.SkipWithError("the capture did not start");
            break;
        }
        std::this_thread::sleep_for(SETTLE_TIME);

        std::vector<double> waits;
        std::vector<double> switches;
        for (int number = 0; number < SWITCHES; ++number) {
            const auto started = std::chrono::steady_clock::now();
            manager.set_mic(device);
            switches.push_back(milliseconds(std::chrono::steady_clock::now() - started));
            waits.push_back(milliseconds(manager.last_capture_handover_wait()));
            std::this_thread::sleep_for(BETWEEN_SWITCHES);
        }
        std::uint64_t lost = 0;
        for (int index = 0; index < ENCODERS; ++index) {
            const FeedStats feed = manager.get_feed_stats(index).value_or(FeedStats{});
            lost += feed.dropped;
        }
        manager.stop();

        state.counters["handover_wait_max_ms"] = *std::max_element(waits.begin(), waits.end());
        state.counters["handover_wait_median_ms"] = median(waits);
        state.counters["switch_max_ms"] = *std::max_element(switches.begin(), switches.end());
        state.counters["switch_median_ms"] = median(switches);
        state.counters["dropped_blocks"] = static_cast<double>(lost);
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_SwitchInputWhileEightEncodersRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
