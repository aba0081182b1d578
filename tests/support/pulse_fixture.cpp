#include "tests/support/pulse_fixture.h"

#include <fcntl.h>
#include <portaudio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quillmere::test {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto READY_DEADLINE = std::chrono::seconds(20);
constexpr auto STOP_DEADLINE = std::chrono::seconds(10);

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& output_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args = c_argv(argv);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

int run_quietly(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv, "/dev/null");
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PulseFixture::PulseFixture() {
    const std::filesystem::path& t = dir_.path();
    for (const char* sub : {"home", "run", "state"}) std::filesystem::create_directories(t / sub);
    const std::string socket = (t / "native").string();
    write_file(t / "test.pa",
               "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket + "\n"
               "load-module module-null-sink sink_name=nullsink rate=48000 channels=2\n"
               // The sine plays into the null sink and is captured from its monitor: that source
               // is paced like a real microphone. (module-sine-source hands over two seconds at
               // a time, which overflows any reader's small queue in one burst.)
               "load-module module-sine sink=nullsink frequency=1000\n"
               "set-default-source " + std::string(SOURCE_NAME) + "\n"
               "set-default-sink nullsink\n");
    write_file(t / "asound.conf",
               "pcm." + device_name_ + " { type pulse  server \"unix:" + socket + "\"  device \"" + SOURCE_NAME + "\" }\n");

    const auto set = [this](const char* name, const std::string& value) {
        env_.push_back(std::make_unique<ScopedEnv>(name, value));
    };
    set("HOME", (t / "home").string());
    set("XDG_RUNTIME_DIR", (t / "run").string());
    set("PULSE_RUNTIME_PATH", (t / "run").string());
    set("PULSE_STATE_PATH", (t / "state").string());
    set("PULSE_SERVER", "unix:" + socket);
    // No session bus: under an X server D-Bus would start one there by itself, and servers of
    // tests running side by side would then fight over one bus name and all but one give up.
    set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (t / "no-bus").string());
    // The system file must come first, or PortAudio's device scan aborts.
    set("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + (t / "asound.conf").string());

    pid_ = spawn({"pulseaudio", "-n", "-F", (t / "test.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                  "--use-pid-file=no", "--log-target=file:" + (t / "pulse.log").string()},
                 (t / "pulse.out").string());
    if (pid_ < 0) {
        env_.clear();
        throw std::runtime_error("cannot start pulseaudio");
    }
    const auto deadline = Clock::now() + READY_DEADLINE;
    while (run_quietly({"pactl", "info"}) != 0) {
        const bool gone = exited(pid_);  // reaps it when it has ended
        if (gone) pid_ = -1;
        if (gone || Clock::now() > deadline) {
            stop_server();
            env_.clear();
            // The folder goes with the fixture, so the server's own account goes with the error.
            std::string account;
            try {
                account = read_file(t / "pulse.log") + read_file(t / "pulse.out");
            } catch (const std::exception&) {
            }
            throw std::runtime_error("pulseaudio did not come up:\n" + account);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PulseFixture::~PulseFixture() {
    stop_server();
    env_.clear();
}

void PulseFixture::stop_server() noexcept {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + STOP_DEADLINE;
    while (!exited(pid_)) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

std::optional<int> PulseFixture::find_device_index(const std::string& name) {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && info->name != nullptr && name == info->name && info->maxInputChannels > 0) return i;
    }
    return std::nullopt;
}

void PulseFixture::set_volume(double linear) const {
    if (run_quietly({"pactl", "set-source-volume", SOURCE_NAME, std::to_string(linear)}) != 0)
        throw std::runtime_error("pactl set-source-volume failed");
}

void PulseFixture::set_mute(bool muted) const {
    if (run_quietly({"pactl", "set-source-mute", SOURCE_NAME, muted ? "1" : "0"}) != 0)
        throw std::runtime_error("pactl set-source-mute failed");
}

}  // namespace quillmere::test
