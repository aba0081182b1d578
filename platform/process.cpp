#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <climits>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "platform/spawn_parts.h"

extern char** environ;

namespace quillmere::platform {

namespace {

// A write to a child that has gone must come back as EPIPE, not kill the whole program.
// Signal dispositions are per process, so this is set once, the first time a child starts.
void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

[[noreturn]] void throw_errno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw_errno(errno, "pipe2");
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    int release_read() { return std::exchange(fds_[0], -1); }
    int release_write() { return std::exchange(fds_[1], -1); }
    void close_read() {
        if (fds_[0] >= 0) ::close(std::exchange(fds_[0], -1));
    }
    void close_write() {
        if (fds_[1] >= 0) ::close(std::exchange(fds_[1], -1));
    }

private:
    int fds_[2] = {-1, -1};
};

// Without a pidfd, how often a reader waiting on standard error looks whether the child ended.
constexpr int EXIT_CHECK_INTERVAL_MS = 500;

// A descriptor that turns readable when `pid` ends (close-on-exec), or -1 where the kernel
// has none (before Linux 5.3).
int open_exit_descriptor(pid_t pid) {
#if defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    static_cast<void>(pid);
    return -1;
#endif
}

int decode_wait_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

}  // namespace

ProgramNotFound::ProgramNotFound(const std::string& program)
    : std::runtime_error("program not found: " + program) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::invalid_argument("ChildProcess needs a program");
    ignore_sigpipe_once();

    Pipe input;
    Pipe error;
    SpawnFileActions actions;
    // Every descriptor of ours is closed in the child apart from the three set up here,
    // whether or not whoever opened it asked for close-on-exec.
    if (posix_spawn_file_actions_adddup2(actions.get(), input.read_end(), STDIN_FILENO) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), error.write_end(), STDERR_FILENO) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0) {
        throw_errno(ENOMEM, "posix_spawn_file_actions");
    }

    SpawnAttributes attributes;
    attributes.reset_signals();

    std::vector<char*> raw_argv;
    raw_argv.reserve(argv.size() + 1);
    for (const std::string& argument : argv) raw_argv.push_back(const_cast<char*>(argument.c_str()));
    raw_argv.push_back(nullptr);

    // glibc's posix_spawn reports a failed exec (missing file included) as its result.
    const int result = posix_spawn(&pid_, argv.front().c_str(), actions.get(), attributes.get(), raw_argv.data(),
                                   environ);
    if (result == ENOENT) throw ProgramNotFound(argv.front());
    if (result != 0) throw_errno(result, "posix_spawn");

    input.close_read();
    error.close_write();
    stdin_fd_ = input.release_write();
    stderr_fd_ = error.release_read();
    exit_fd_ = open_exit_descriptor(pid_);
}

ChildProcess::~ChildProcess() {
    close_input();
    if (stderr_fd_ >= 0) ::close(std::exchange(stderr_fd_, -1));
    if (exit_fd_ >= 0) ::close(std::exchange(exit_fd_, -1));
    std::lock_guard lock(state_mutex_);
    if (exit_code_) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

WriteStatus ChildProcess::write_input(const void* data, std::size_t size, std::size_t* written) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    WriteStatus status = WriteStatus::written;
    while (done < size) {
        if (stdin_fd_ < 0) {
            status = WriteStatus::closed;
            break;
        }
        const ssize_t count = ::write(stdin_fd_, bytes + done, size - done);
        if (count >= 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (errno == EINTR) continue;
        status = (errno == EAGAIN || errno == EWOULDBLOCK) ? WriteStatus::would_block : WriteStatus::closed;
        break;
    }
    if (written) *written = done;
    return status;
}

WriteStatus ChildProcess::write_input_chunks(const std::vector<InputChunk>& chunks, std::size_t* written) {
    *written = 0;
    if (stdin_fd_ < 0) return WriteStatus::closed;
    std::vector<iovec> parts;
    parts.reserve(std::min<std::size_t>(chunks.size(), IOV_MAX));
    for (const InputChunk& chunk : chunks) {
        if (parts.size() == IOV_MAX) break;
        parts.push_back({const_cast<void*>(chunk.data), chunk.size});
    }
    ssize_t count;
    do {
        count = ::writev(stdin_fd_, parts.data(), static_cast<int>(parts.size()));
    } while (count < 0 && errno == EINTR);
    if (count >= 0) {
        *written = static_cast<std::size_t>(count);
        return WriteStatus::written;
    }
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? WriteStatus::would_block : WriteStatus::closed;
}

void ChildProcess::set_input_nonblocking(bool nonblocking) {
    if (stdin_fd_ < 0) return;
    const int flags = ::fcntl(stdin_fd_, F_GETFL);
    if (flags < 0) throw_errno(errno, "fcntl");
    const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && ::fcntl(stdin_fd_, F_SETFL, wanted) != 0) throw_errno(errno, "fcntl");
}

std::size_t ChildProcess::set_input_buffer_size(std::size_t bytes) {
    if (stdin_fd_ < 0) return 0;
    ::fcntl(stdin_fd_, F_SETPIPE_SZ, static_cast<int>(bytes));  // refused above the system's limit
    const int size = ::fcntl(stdin_fd_, F_GETPIPE_SZ);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

bool ChildProcess::wait_input_writable(std::chrono::milliseconds timeout) {
    if (stdin_fd_ < 0) return true;
    pollfd entry{stdin_fd_, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    return ready > 0;
}

void ChildProcess::close_input() {
    if (stdin_fd_ >= 0) ::close(std::exchange(stdin_fd_, -1));
}

std::size_t ChildProcess::read_error_full(char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size && stderr_fd_ >= 0) {
        if (!wait_error_readable()) break;
        const ssize_t count = ::read(stderr_fd_, buffer + done, size - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

// Sleeps until standard error holds bytes or has ended (true), or until the child has ended
// and nothing it wrote is left there (false). The child's last words are in the pipe before
// its exit is seen, so once it has ended whatever is readable at once is read, and no more.
bool ChildProcess::wait_error_readable() {
    while (true) {
        pollfd watch[2] = {{stderr_fd_, POLLIN, 0}, {exit_fd_, POLLIN, 0}};
        const nfds_t count = child_ended_ || exit_fd_ < 0 ? 1 : 2;
        const int timeout = child_ended_ ? 0 : exit_fd_ < 0 ? EXIT_CHECK_INTERVAL_MS : -1;
        const int ready = ::poll(watch, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;  // let the read itself report what is wrong
        }
        if (watch[0].revents != 0) return true;
        if (child_ended_) return false;
        if (count == 2 ? watch[1].revents != 0 : reap().has_value()) child_ended_ = true;
    }
}

std::optional<int> ChildProcess::reap() {
    std::lock_guard lock(state_mutex_);
    if (exit_code_) return exit_code_;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        exit_code_ = decode_wait_status(status);
    } else if (result < 0 && errno == ECHILD) {
        // Reaped behind our back (SIGCHLD set to be ignored): gone, code unknown.
        exit_code_ = -1;
    }
    return exit_code_;
}

std::optional<int> ChildProcess::poll_exit() { return reap(); }

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        if (auto code = reap()) return code;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void ChildProcess::send_signal(int signal_number) {
    std::lock_guard lock(state_mutex_);
    if (exit_code_) return;
    if (::kill(pid_, signal_number) != 0 && errno != ESRCH) throw_errno(errno, "kill");
}

void ChildProcess::terminate() { send_signal(SIGTERM); }

void ChildProcess::kill() { send_signal(SIGKILL); }

std::chrono::nanoseconds current_thread_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace quillmere::platform
