// Fan-out of one real-time capture to eight real FFmpeg encoders (MP3 files), as the
// program runs them. Needs a capture device with a steady 1 kHz tone and FFmpeg at
// $APPDATA/Quillmere/bin/ffmpeg: bench/fanout.sh sets both up (private PulseAudio sine
// source, temporary APPDATA) and runs this program.
//
// Reported per run: blocks the writer took from the capture, and per encoder the blocks
// handed to it, written into its input and dropped, and the audio seconds delivered; this
// program's CPU time against the encoders' CPU time, as a whole (capture included; what the
// capture costs alone is measured first, with every encoder disabled) and for the fan-out
// itself (the writer and reader threads).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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
constexpr auto RUN_TIME = 30s;
constexpr auto STALL_TIME = 10s;
constexpr auto BASELINE_TIME = 10s;
constexpr double BYTES_PER_SECOND = 48000.0 * 2 * 2;

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The PID of this program's child whose command line holds `fragment`.
std::optional<int> child_pid(const std::string& fragment) {
    const std::string parent = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::FILE* stat = std::fopen((entry.path() / "stat").c_str(), "r");
        if (!stat) continue;
        int pid = 0, ppid = 0;
        char command[256] = {}, state = 0;
        const int fields = std::fscanf(stat, "%d %255s %c %d", &pid, command, &state, &ppid);
        std::fclose(stat);
        if (fields != 4 || std::to_string(ppid) != parent) continue;
        std::FILE* cmdline = std::fopen((entry.path() / "cmdline").c_str(), "r");
        if (!cmdline) continue;
        std::string text(4096, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), cmdline));
        std::fclose(cmdline);
        if (text.find(fragment) != std::string::npos) return pid;
    }
    return std::nullopt;
}

void run_fanout(benchmark::State& state, bool stall_one) {
    AudioLibrary library;
    const char* device_name = std::getenv("QUILLMERE_BENCH_DEVICE");
    const std::optional<int> found = library.backend()
                                         ? bench::find_device(*library.backend(), device_name ? device_name : "pulse_sine")
                                         : std::nullopt;
    if (!found) {
        state.SkipWithError("no capture device (run bench/fanout.sh)");
        return;
    }
    const int device = *found;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quillmere-fanout-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    for (auto _ : state) {
        std::vector<std::string> log;
        EncoderManager manager([&](const std::string& line) { log.push_back(line); });
        const auto encoders = bench::mp3_encoders(folder, ENCODERS);

        // What the capture alone costs this program (no encoder enabled), per second.
        for (const EncoderConfigPtr& encoder : encoders) encoder->enabled = false;
        const double idle_before = cpu_seconds(RUSAGE_SELF);
        const auto idle_start = std::chrono::steady_clock::now();
        manager.start(device, encoders);
        std::this_thread::sleep_for(BASELINE_TIME);
        const double idle_cpu_per_second =
            (cpu_seconds(RUSAGE_SELF) - idle_before) /
            std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_start).count();
        manager.stop();
        for (const EncoderConfigPtr& encoder : encoders) encoder->enabled = true;

        const double self_before = cpu_seconds(RUSAGE_SELF);
        const double children_before = cpu_seconds(RUSAGE_CHILDREN);
        const auto run_start = std::chrono::steady_clock::now();
        manager.start(device, encoders);
        if (!manager.is_running()) {
            state.SkipWithError("the capture did not start");
            break;
        }
        if (stall_one) {
            std::this_thread::sleep_for(5s);
            const auto pid = child_pid((folder / "enc0.mp3").string());
            if (pid) kill(*pid, SIGSTOP);
            std::this_thread::sleep_for(STALL_TIME);
            if (pid) kill(*pid, SIGCONT);
            std::this_thread::sleep_for(RUN_TIME - 5s - STALL_TIME);
        } else {
            std::this_thread::sleep_for(RUN_TIME);
        }
        std::vector<FeedStats> stats;
        for (int index = 0; index < ENCODERS; ++index) stats.push_back(manager.get_feed_stats(index).value_or(FeedStats{}));
        const std::uint64_t captured = manager.blocks_captured();
        manager.stop();
        const double run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
        const double self_cpu = cpu_seconds(RUSAGE_SELF) - self_before;
        const double encoders_cpu = cpu_seconds(RUSAGE_CHILDREN) - children_before;
        std::this_thread::sleep_for(1s);  // the reader threads end with their processes' output
        const double fanout_cpu = manager.fanout_cpu_seconds();

        state.counters["captured_blocks"] = static_cast<double>(captured);
        std::uint64_t lost_by_live = 0;
        for (int index = 0; index < ENCODERS; ++index) {
            const FeedStats& feed = stats[static_cast<std::size_t>(index)];
            const std::string prefix = "enc" + std::to_string(index) + "_";
            state.counters[prefix + "offered"] = static_cast<double>(feed.offered);
            state.counters[prefix + "written"] = static_cast<double>(feed.written);
            state.counters[prefix + "dropped"] = static_cast<double>(feed.dropped);
            state.counters[prefix + "audio_s"] = static_cast<double>(feed.bytes_written) / BYTES_PER_SECOND;
            if (index != 0 || !stall_one) lost_by_live += feed.dropped + (feed.offered - feed.written - feed.dropped);
        }
        state.counters["lost_blocks_live_encoders"] = static_cast<double>(lost_by_live);
        state.counters["run_s"] = run_seconds;
        state.counters["self_cpu_s"] = self_cpu;
        state.counters["capture_only_cpu_s"] = idle_cpu_per_second * run_seconds;
        state.counters["fanout_cpu_s"] = fanout_cpu;
        state.counters["encoders_cpu_s"] = encoders_cpu;
        state.counters["self_cpu_ratio_percent"] = encoders_cpu > 0 ? 100.0 * self_cpu / encoders_cpu : 0.0;
        state.counters["fanout_cpu_ratio_percent"] = encoders_cpu > 0 ? 100.0 * fanout_cpu / encoders_cpu : 0.0;
    }
    std::filesystem::remove_all(folder);
}

void BM_FanOutEightEncoders(benchmark::State& state) { run_fanout(state, false); }
void BM_FanOutWithOneEncoderStopped(benchmark::State& state) { run_fanout(state, true); }

BENCHMARK(BM_FanOutEightEncoders)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FanOutWithOneEncoderStopped)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
