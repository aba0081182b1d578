// The built program as a user starts it, measured from outside on the X server it runs on:
//  - start-up: from starting the process to its main window being mapped (5 runs), and the
//    resident memory 3 s later, idle;
//  - idle cost: its CPU over 60 s with the meter shown and nothing connected;
//  - connected cost: its CPU over 60 s with eight encoders connected (Alt+C, space), next to the eight encoder processes' own CPU.
// Run through bench/main_window.sh, which provides the sine device, the tool and an X server.
// Usage: main_window_program QUILLMERE_EXECUTABLE [SECONDS]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "settings/config_store.h"
#include "settings/settings_document.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* TITLE = "Quillmere 0.1.3";

pid_t start_program(const std::string& executable) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + executable);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end_program(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

bool is_main_window(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    const bool match = std::strcmp(name, TITLE) == 0;
    XFree(name);
    return match;
}

// Milliseconds from just before the start until the window is mapped.
double start_and_wait_for_window(Display* display, const std::string& executable, pid_t& pid,
                                 Window* shown = nullptr) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    const auto started = Clock::now();
    pid = start_program(executable);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && is_main_window(display, event.xmap.window)) {
            if (shown != nullptr) *shown = event.xmap.window;
            return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        }
    }
}

std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    std::vector<std::string> fields = {"pid", "comm"};
    std::istringstream rest(close == std::string::npos ? std::string() : text.substr(close + 2));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

double cpu_seconds(pid_t pid) {
    const auto fields = stat_fields(pid);
    if (fields.size() < 16) return 0.0;
    const double ticks = std::stod(fields[13]) + std::stod(fields[14]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const auto fields = stat_fields(pid);
        if (fields.size() > 3 && std::atoi(fields[3].c_str()) == parent) children.push_back(pid);
    }
    closedir(proc);
    return children;
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double sum_cpu(const std::vector<pid_t>& pids) {
    double total = 0.0;
    for (pid_t pid : pids) total += cpu_seconds(pid);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QUILLMERE_EXECUTABLE [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string executable = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }

    // Eight local MP3 encoders (the fan-out benchmark's set) and the sine device, saved.
    const std::filesystem::path recordings = std::filesystem::temp_directory_path() / "quillmere-window-bench";
    std::filesystem::create_directories(recordings);
    quillmere::SettingsState state;
    state.input_device = "pulse_sine";
    state.encoders = quillmere::bench::mp3_encoders(recordings, 8);
    quillmere::config_store::save_config(quillmere::settings_to_document(state));

    std::vector<double> startups;
    std::vector<long> rss;
    for (int run = 0; run < 5; ++run) {
        pid_t pid = -1;
        startups.push_back(start_and_wait_for_window(display, executable, pid));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        rss.push_back(rss_kib(pid));
        end_program(pid);
    }
    std::vector<double> sorted = startups;
    std::sort(sorted.begin(), sorted.end());
    std::printf("start-up to window mapped, ms (5 runs):");
    for (double ms : startups) std::printf(" %.0f", ms);
    std::printf("  median %.0f\n", sorted[2]);
    std::printf("resident memory 3 s after start, KiB:");
    for (long kib : rss) std::printf(" %ld", kib);
    std::printf("\n");

    pid_t pid = -1;
    Window window = 0;
    start_and_wait_for_window(display, executable, pid, &window);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double before = cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = cpu_seconds(pid) - before;
    std::printf("idle, meter shown, not connected: %.3f s CPU in %d s (%.2f ms per second)\n", used, seconds,
                1000.0 * used / seconds);

    // Connect as a keyboard user does: the window gets the keyboard focus (no window manager
    // here to give it), Alt+C moves to Connect, space presses it.
    const std::string keys = "xdotool windowfocus --sync " + std::to_string(window) +
                             " sleep 0.3 key alt+c sleep 0.3 key space";
    if (std::system(keys.c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const std::vector<pid_t> encoders = children_of(pid);
    before = cpu_seconds(pid);
    const double encoders_before = sum_cpu(encoders);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    used = cpu_seconds(pid) - before;
    const double encoders_used = sum_cpu(encoders) - encoders_before;
    std::printf("connected, %zu encoder processes: program %.3f s CPU in %d s (%.2f ms per second); "
                "encoders together %.3f s (%.2f ms per second)\n",
                encoders.size(), used, seconds, 1000.0 * used / seconds, encoders_used,
                1000.0 * encoders_used / seconds);
    std::printf("resident memory connected, KiB: %ld\n", rss_kib(pid));
    end_program(pid);
    XCloseDisplay(display);
    return 0;
}
