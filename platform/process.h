#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillmere::platform {

// The program file of a child could not be found: the caller says "the encoder tool is
// missing" rather than reporting a generic start failure.
class ProgramNotFound : public std::runtime_error {
public:
    explicit ProgramNotFound(const std::string& program);
};

// How writing to a child's standard input went.
enum class WriteStatus {
    written,      // every byte went into the pipe
    would_block,  // the pipe is full (only with a non-blocking write); nothing or part was written
    closed,       // the child no longer reads: its end of the pipe is gone
};

// A run of bytes for a gathering write.
struct InputChunk {
    const void* data;
    std::size_t size;
};

// One child process, started from an argument vector without a shell. Its standard input
// and standard error are pipes owned by this object, its standard output goes to
// /dev/null, and it inherits no other descriptor of ours, so no child can hold another
// child's pipe open. The child is always reaped: by the exit queries, or at the latest by
// the destructor, which kills a child that still runs.
//
// Thread safety: standard input is written and closed by one thread, standard error is
// read by one (other) thread, and the exit queries and signals may be called from any
// thread.
class ChildProcess {
public:
    // Starts argv[0] (a path; no search of PATH) with argv as its arguments. Throws
    // ProgramNotFound when that file does not exist, std::system_error on any other
    // failure to start it.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes bytes to the child's standard input. Blocking by default; with
    // set_input_nonblocking(true) a full pipe gives would_block and `written` tells how
    // many bytes went in. A dead reader gives closed (never SIGPIPE).
    WriteStatus write_input(const void* data, std::size_t size, std::size_t* written = nullptr);
    // Writes several runs of bytes in one go, in order, as far as the pipe takes them: one
    // call, no retry. `written` tells how many bytes went in.
    WriteStatus write_input_chunks(const std::vector<InputChunk>& chunks, std::size_t* written);
    void set_input_nonblocking(bool nonblocking);
    // Asks for a larger standard input pipe, so bursts of input do not wait on the child.
    // Best effort: gives the size the pipe has afterwards.
    std::size_t set_input_buffer_size(std::size_t bytes);
    // Waits up to `timeout` until standard input can take more bytes (or the reader is
    // gone). True when writing may go on.
    bool wait_input_writable(std::chrono::milliseconds timeout);
    // Closes our end of standard input: the child sees end of input.
    void close_input();

    // Reads standard error until `size` bytes have arrived, the stream ends, or the child
    // has ended and nothing it wrote is left; gives the count read (0 only then). A child's
    // own child may keep the stream open long after the child is gone: its exit, not the end
    // of the stream, ends the reading.
    std::size_t read_error_full(char* buffer, std::size_t size);

    // The exit code if the child has ended, without waiting; a child ended by a signal
    // reports minus the signal number.
    std::optional<int> poll_exit();
    // Waits up to `timeout` for the child to end; gives its exit code or none on time-out.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // SIGTERM / SIGKILL. Harmless once the child has been reaped.
    void terminate();
    void kill();

private:
    std::optional<int> reap();
    bool wait_error_readable();
    void send_signal(int signal_number);

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stderr_fd_ = -1;
    // Readable once the child has ended (a pidfd); -1 where the system offers none, and the
    // reader then looks at the child's state twice a second instead.
    int exit_fd_ = -1;
    bool child_ended_ = false;  // seen by the standard error reader; its own
    std::mutex state_mutex_;  // exit status and signals: never signal a reaped pid
    std::optional<int> exit_code_;
};

// The processor time the calling thread has used so far.
std::chrono::nanoseconds current_thread_cpu_time();

}  // namespace quillmere::platform
