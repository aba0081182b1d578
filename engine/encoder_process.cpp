#include "engine/encoder_process.h"

#include <thread>

namespace quillmere {

namespace {

// How often a feeder stuck on a full pipe looks whether it has been told to stop.
constexpr std::chrono::milliseconds FULL_PIPE_RECHECK{100};

}  // namespace

std::shared_ptr<EncoderProcess> EncoderProcess::launch(const std::vector<std::string>& argv) {
    std::shared_ptr<EncoderProcess> process(new EncoderProcess(argv));
    // The feeder keeps the process object alive on its own and ends once the feed is closed
    // or the tool stops taking input, so nothing has to wait for it.
    std::thread([process] { process->feed_loop(); }).detach();
    return process;
}

EncoderProcess::EncoderProcess(const std::vector<std::string>& argv) : child_(argv) {
    // Non-blocking, so the feeder can notice close_feed while the tool is not reading.
    child_.set_input_nonblocking(true);
}

EncoderProcess::~EncoderProcess() = default;

void EncoderProcess::offer(const PcmBlockPtr& block) {
    if (closed_) return;
    offered_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        if (backlog_.size() >= BACKLOG_BLOCKS) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        backlog_.push_back(block);
    }
    wake_.notify_one();
}

void EncoderProcess::close_feed() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // A block being written stays with the feeder, which counts it when the write ends.
        const std::size_t keep = writing_ ? 1 : 0;
        dropped_.fetch_add(backlog_.size() - keep, std::memory_order_relaxed);
        backlog_.erase(backlog_.begin() + static_cast<std::ptrdiff_t>(keep), backlog_.end());
    }
    wake_.notify_one();
}

FeedStats EncoderProcess::feed_stats() const {
    return {offered_.load(), written_.load(), dropped_.load()};
}

void EncoderProcess::feed_loop() {
    while (true) {
        PcmBlockPtr block;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closed_ || !backlog_.empty(); });
            if (backlog_.empty()) break;  // closed
            // The block keeps its place in the backlog while it is written, so the backlog
            // bound counts it.
            block = backlog_.front();
            writing_ = true;
        }
        const bool written = write_block(*block);
        {
            std::lock_guard lock(mutex_);
            writing_ = false;
            backlog_.pop_front();
            (written ? written_ : dropped_).fetch_add(1, std::memory_order_relaxed);
        }
        if (!written) break;
    }
    // The tool sees the end of its input; a tool that has gone takes no more blocks.
    close_feed();
    child_.close_input();
}

bool EncoderProcess::write_block(const PcmBlock& block) {
    std::size_t done = 0;
    while (done < block.size()) {
        std::size_t written = 0;
        const auto status = child_.write_input(block.data() + done, block.size() - done, &written);
        done += written;
        if (status == platform::WriteStatus::closed) return false;
        if (status == platform::WriteStatus::would_block) {
            child_.wait_input_writable(FULL_PIPE_RECHECK);
            if (closed_) return false;
        }
    }
    return true;
}

}  // namespace quillmere
