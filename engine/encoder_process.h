#pragma once

#include <chrono>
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
    std::uint64_t bytes_written = 0;  // the bytes of those blocks
    std::uint64_t dropped = 0;  // blocks discarded: backlog full, feed closed or tool gone
    std::uint64_t overflowed = 0;  // of those, blocks dropped because the backlog was full
    std::uint64_t overflowed_bytes = 0;  // and their bytes
    // offered - written - dropped is what still waits in the backlog (the front one may be
    // partly written).
};

// One running encoder tool with its own bounded backlog of PCM blocks. The writer hands
// every block to every process and never waits on one: blocks go into the tool's input pipe
// as far as it takes them without blocking, the rest wait in the process's backlog. A process
// that stops reading fills its pipe, then its backlog, and then loses only its own newest
// blocks, while every other process still gets every block in order.
//
// offer, flush and close_feed may be called from different threads.
class EncoderProcess {
public:
    static constexpr std::size_t BACKLOG_BLOCKS = 64;

    // Starts the tool. Throws platform::ProgramNotFound when the program file is missing,
    // std::system_error for any other failure to start it.
    static std::shared_ptr<EncoderProcess> launch(const std::vector<std::string>& argv);

    explicit EncoderProcess(const std::vector<std::string>& argv);
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Queues blocks behind those still waiting and writes what the pipe takes without
    // waiting; of what is left, the newest beyond BACKLOG_BLOCKS are dropped.
    void offer(const std::vector<PcmBlockPtr>& blocks);
    void offer(const PcmBlockPtr& block) { offer(std::vector<PcmBlockPtr>{block}); }
    // Writes waiting blocks as far as the pipe takes them without waiting.
    void flush();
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
    void flush_locked();
    void discard_backlog_locked();

    platform::ChildProcess child_;
    mutable std::mutex mutex_;  // the backlog and the tool's input; held only for non-blocking writes
    std::deque<PcmBlockPtr> backlog_;
    std::size_t front_offset_ = 0;  // bytes of the front block already in the pipe
    bool closed_ = false;
    FeedStats stats_;
    std::vector<platform::InputChunk> chunks_;  // reused by every gathering write
};

using EncoderProcessPtr = std::shared_ptr<EncoderProcess>;

}  // namespace quillmere
