#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_capture.h"
#include "platform/process.h"

namespace quillmere {

// What happened to the PCM blocks handed to one encoder process.
struct FeedStats {
    std::uint64_t offered = 0;  // blocks handed over by the writer
    std::uint64_t written = 0;  // blocks that went whole into the process's input
    std::uint64_t dropped = 0;  // blocks discarded: backlog full, feed closed or tool gone
    // offered - written - dropped is what still waits in the backlog.
};

// One running encoder tool with its own bounded backlog of PCM blocks and its own feeder
// thread. The writer hands every block to every process without ever waiting on one: a
// process that stops reading fills only its own backlog and then loses only its own newest
// blocks, while every other process still gets every block in order.
class EncoderProcess {
public:
    static constexpr std::size_t BACKLOG_BLOCKS = 64;

    // Starts the tool and its feeder. Throws platform::ProgramNotFound when the program file
    // is missing, std::system_error for any other failure to start it.
    static std::shared_ptr<EncoderProcess> launch(const std::vector<std::string>& argv);

    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;
    ~EncoderProcess();

    // Queues a block for the process without waiting; drops it when the backlog is full.
    void offer(const PcmBlockPtr& block);
    // Ends the feeding: waiting blocks are discarded and the tool's input is closed.
    void close_feed();
    FeedStats feed_stats() const;

    std::optional<int> poll_exit() { return child_.poll_exit(); }
    std::optional<int> wait_for(std::chrono::milliseconds timeout) { return child_.wait_for(timeout); }
    void terminate() { child_.terminate(); }
    void kill() { child_.kill(); }
    pid_t pid() const { return child_.pid(); }
    // Reads the tool's standard error until `size` bytes or its end; 0 at the end.
    std::size_t read_error_full(char* buffer, std::size_t size) { return child_.read_error_full(buffer, size); }

private:
    explicit EncoderProcess(const std::vector<std::string>& argv);
    void feed_loop();
    bool write_block(const PcmBlock& block);

    platform::ChildProcess child_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PcmBlockPtr> backlog_;  // the front one is being written while writing_
    bool writing_ = false;
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> offered_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

using EncoderProcessPtr = std::shared_ptr<EncoderProcess>;

}  // namespace quillmere
