/*
 * Starts and watches one child process for tests. The constructor spawns it with posix_spawnp,
 * reading from /dev/null and appending standard output and standard error to one file. poll_exit
 * reaps the child at most once and keeps its exit code, and wait_for and terminate are built on
 * it. The destructor sends SIGTERM to a child still running, then SIGKILL if it has not ended
 * after five seconds.
 */
#include "tests/support/spawned_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace quillmere::test {

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& argv, std::filesystem::path output_file)
    : output_file_(std::move(output_file)) {
    if (argv.empty()) throw std::invalid_argument("no program to start");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The dup2 runs after the open of descriptor 1, so standard error goes into the same file. In
    // the other order it would copy whatever descriptor 1 was before.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

SpawnedProgram::~SpawnedProgram() {
    // A child already reaped by poll_exit must not be waited on or signalled again, since its PID
    // may by then belong to another process.
    if (pid_ <= 0 || exit_code_) return;
    terminate();
    if (!wait_for(std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string SpawnedProgram::output() const {
    try {
        return read_file(output_file_);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<int> SpawnedProgram::poll_exit() {
    if (exit_code_ || pid_ <= 0) return exit_code_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    // A death by signal is stored negated: SIGKILL (9) gives -9, which keeps it apart from exit
    // codes 0 to 255.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return exit_code_;
}

std::optional<int> SpawnedProgram::wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!poll_exit()) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exit_code_;
}

void SpawnedProgram::terminate() {
    if (pid_ > 0 && !poll_exit()) ::kill(pid_, SIGTERM);
}

std::optional<int> run_program(const std::vector<std::string>& argv, const std::filesystem::path& output_file,
                               std::chrono::milliseconds timeout) {
    SpawnedProgram program(argv, output_file);
    return program.wait_for(timeout);
}

}  // namespace quillmere::test
