#include "engine/encoder_process.h"

namespace quillmere {

namespace {

// Audio devices may hand over a second or two of sound at once (a high-latency capture
// delivers its buffer in one go), faster than a tool is woken to read it. A pipe that holds
// about five seconds of 48 kHz stereo takes such a burst whole; the backlog is for a tool
// that has stopped reading.
constexpr std::size_t INPUT_PIPE_BYTES = 1 << 20;

}  // namespace

std::shared_ptr<EncoderProcess> EncoderProcess::launch(const std::vector<std::string>& argv) {
    return std::make_shared<EncoderProcess>(argv);
}

EncoderProcess::EncoderProcess(const std::vector<std::string>& argv) : child_(argv) {
    child_.set_input_nonblocking(true);
    child_.set_input_buffer_size(INPUT_PIPE_BYTES);
}

void EncoderProcess::offer(const PcmBlockPtr& block) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    ++stats_.offered;
    if (backlog_.size() >= BACKLOG_BLOCKS) {
        ++stats_.dropped;
    } else {
        backlog_.push_back(block);
    }
    flush_locked();
}

void EncoderProcess::flush() {
    std::lock_guard lock(mutex_);
    flush_locked();
}

void EncoderProcess::close_feed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    discard_backlog_locked();
    child_.close_input();
}

FeedStats EncoderProcess::feed_stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void EncoderProcess::flush_locked() {
    while (!closed_ && !backlog_.empty()) {
        const PcmBlock& block = *backlog_.front();
        std::size_t written = 0;
        const auto status =
            child_.write_input(block.data() + front_offset_, block.size() - front_offset_, &written);
        front_offset_ += written;
        if (status == platform::WriteStatus::would_block) return;
        if (status == platform::WriteStatus::closed) {
            // The tool has gone: nothing more will be taken.
            closed_ = true;
            discard_backlog_locked();
            child_.close_input();
            return;
        }
        backlog_.pop_front();
        front_offset_ = 0;
        ++stats_.written;
    }
}

void EncoderProcess::discard_backlog_locked() {
    stats_.dropped += backlog_.size();
    backlog_.clear();
    front_offset_ = 0;
}

}  // namespace quillmere
