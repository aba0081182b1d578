// Runs the engine as the program does on connect: one capture feeding eight local MP3
// encoders, until SIGTERM or SIGINT (or --seconds). bench/compare_peers.py runs it beside other
// programs and measures its CPU from outside; this program reports what only it can see:
//
//   startup {...}  once every encoder has had its first block: wall time and CPU from `start`
//                  to the first captured block and to the first block written to every encoder,
//                  this process's CPU (the capture start) apart from the encoders' (their start)
//   feed {...}     at the end: blocks captured, per encoder blocks written and lost
//   steady {...}   this process's CPU per second of audio from every encoder's first block to
//                  the end, apart from the encoders' own: the figure the main window's cost is
//                  set against (bench/main_window.sh)
//
// Needs FFmpeg at $APPDATA/Quillmere/bin/ffmpeg and the device (default "pulse_sine").
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "engine/audio_library.h"
#include "engine/streamer.h"

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;

double self_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU of this process's live children (the encoders), read from /proc.
double children_cpu_seconds() {
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0.0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (long pid = 0; children >> pid;) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text;
            if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) continue;
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            long utime = 0, stime = 0;
            for (int number = 3; fields >> field && number <= 15; ++number) {  // fields 14, 15
                if (number == 14) utime = std::stol(field);
                if (number == 15) stime = std::stol(field);
            }
            total += static_cast<double>(utime + stime) / ticks;
        }
    }
    return total;
}

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return argv[i + 1];
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string device_name = option(argc, argv, "--device", "pulse_sine");
    const int count = std::stoi(option(argc, argv, "--encoders", "8"));
    const std::filesystem::path folder = option(argc, argv, "--out", ".");
    const double limit_seconds = std::stod(option(argc, argv, "--seconds", "3600"));

    // Every thread started below inherits the block, so only sigtimedwait sees these.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    AudioLibrary library;
    const std::optional<int> device = library.backend() ? bench::find_device(*library.backend(), device_name)
                                                        : std::nullopt;
    if (!device) {
        std::cerr << "no input device " << device_name << "\n";
        return 2;
    }
    std::filesystem::create_directories(folder);
    EncoderManager manager([](const std::string& line) { std::cerr << line << "\n"; });
    const auto encoders = bench::mp3_encoders(folder, count);

    const auto since = [start = Clock::now()] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const double cpu_at_start = self_cpu_seconds();
    manager.start(*device, encoders);
    if (!manager.is_running()) return 3;
    const double start_call = since();

    // Polled coarsely: the poll's own CPU counts against the capture start.
    double first_block = -1.0, cpu_first_block = 0.0;
    double all_written = -1.0, cpu_all_written = 0.0, encoders_cpu = 0.0;
    while (all_written < 0.0 && since() < 30.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (first_block < 0.0 && manager.blocks_captured() > 0) {
            first_block = since();
            cpu_first_block = self_cpu_seconds() - cpu_at_start;
        }
        bool every = first_block >= 0.0;
        for (int index = 0; every && index < count; ++index) {
            const auto stats = manager.get_feed_stats(index);
            every = stats && stats->written > 0;
        }
        if (every) {
            all_written = since();
            cpu_all_written = self_cpu_seconds() - cpu_at_start;
            encoders_cpu = children_cpu_seconds();
        }
    }
    std::printf("startup {\"start_call_s\": %.3f, \"first_block_s\": %.3f, \"all_encoders_fed_s\": %.3f, "
                "\"capture_cpu_to_first_block_s\": %.3f, \"capture_cpu_to_all_fed_s\": %.3f, "
                "\"encoders_cpu_to_all_fed_s\": %.3f}\n",
                start_call, first_block, all_written, cpu_first_block, cpu_all_written, encoders_cpu);
    std::fflush(stdout);

    const double steady_from = since();
    const double cpu_steady_from = self_cpu_seconds();
    const double left = limit_seconds - since();
    if (left > 0.0) {
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left);
        wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
        sigtimedwait(&stop_signals, nullptr, &wait);
    }

    const double steady_seconds = since() - steady_from;
    const double steady_cpu = self_cpu_seconds() - cpu_steady_from;
    const std::uint64_t captured = manager.blocks_captured();
    std::uint64_t lost = 0, written_min = captured;
    for (int index = 0; index < count; ++index) {
        const FeedStats stats = manager.get_feed_stats(index).value_or(FeedStats{});
        lost += stats.dropped + (captured - std::min(captured, stats.offered));
        written_min = std::min(written_min, stats.written);
    }
    manager.stop();
    std::printf("feed {\"captured_blocks\": %llu, \"lost_blocks\": %llu, \"fewest_written\": %llu}\n",
                static_cast<unsigned long long>(captured), static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(written_min));
    std::printf("steady {\"seconds\": %.1f, \"cpu_ms_per_s\": %.2f}\n", steady_seconds,
                steady_seconds > 0.0 ? 1000.0 * steady_cpu / steady_seconds : 0.0);
    return 0;
}
