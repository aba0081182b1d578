#include "tests/support/private_x_server.h"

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
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("cannot create a pipe for Xvfb");
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork for Xvfb");
    if (pid == 0) {
        // Goes away with the test process, even when that one crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);

    // Xvfb writes its display number once it accepts clients; EOF means it failed.
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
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
