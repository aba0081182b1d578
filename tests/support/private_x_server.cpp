#include "tests/support/private_x_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::test {

namespace {

// Far from the numbers that xvfb-run and desktops use; below Xvfb's limit.
constexpr int FIRST_DISPLAY = 1000;
constexpr int LAST_DISPLAY = 50000;
constexpr int ATTEMPTS = 20;

}  // namespace

namespace {

// Starts Xvfb on `display`; returns its PID once it accepts clients, or -1 when it did not come up
// (the number is taken).
pid_t start_xvfb(const std::string& display) {
    // Both ends close on exec, so a child that another thread starts meanwhile cannot keep the
    // write end open (the end of input below would then never come); Xvfb alone is given it.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe for Xvfb");
    // Made before the fork: the child of a process with threads must not allocate.
    const std::string fd = std::to_string(ready[1]);

    const pid_t pid = fork();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        throw std::runtime_error("cannot fork for Xvfb");
    }
    if (pid == 0) {
        // Goes away with the test process, even when that one crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        fcntl(ready[1], F_SETFD, 0);
        // -noreset: by default the server starts afresh whenever its last client leaves, and
        // cuts off every client still setting up its connection. Tests start a program while
        // short-lived tools (xdotool) come and go; on a busy machine the program's connection
        // could then be cut and its toolkit would not start. A desktop's server keeps running.
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);

    // Xvfb writes its display number once it accepts clients; EOF means it failed.
    std::string number;
    char c = 0;
    while (true) {
        const ssize_t got = read(ready[0], &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

}  // namespace

PrivateXServer::PrivateXServer() {
    // A display number of our own choosing, guarded by the server's lock file. Letting Xvfb
    // pick one (-displayfd alone) makes every new server try the numbers of running ones,
    // taking over their socket files for a moment: a test starting its toolkit just then
    // could not connect ("Unable to initialize GTK+").
    std::minstd_rand numbers(static_cast<unsigned>(getpid()) ^
                             static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> pick(FIRST_DISPLAY, LAST_DISPLAY);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const std::string display = ":" + std::to_string(pick(numbers));
        pid_ = start_xvfb(display);
        if (pid_ > 0) {
            display_ = display;
            return;
        }
    }
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace quillmere::test
