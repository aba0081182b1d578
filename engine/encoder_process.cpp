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

void EncoderProcess::offer(const std::vector<PcmBlockPtr>& blocks) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    stats_.offered += blocks.size();
    backlog_.insert(backlog_.end(), blocks.begin(), blocks.end());
    flush_locked();
    while (backlog_.size() > BACKLOG_BLOCKS) {
        stats_.overflowed_bytes += backlog_.back()->size();
        backlog_.pop_back();
        ++stats_.dropped;
        ++stats_.overflowed;
    }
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
    // Up to this many blocks go into one gathering write.
    constexpr std::size_t BLOCKS_PER_WRITE = 64;
    std::vector<platform::InputChunk>& chunks = chunks_;
    while (!closed_ && !backlog_.empty()) {
        chunks.clear();
        for (std::size_t i = 0; i < backlog_.size() && i < BLOCKS_PER_WRITE; ++i) {
            const PcmBlock& block = *backlog_[i];
            const std::size_t skip = i == 0 ? front_offset_ : 0;
            chunks.push_back({block.data() + skip, block.size() - skip});
        }
        std::size_t written = 0;
        const auto status = child_.write_input_chunks(chunks, &written);
        if (status == platform::WriteStatus::closed) {
            // The tool has gone: nothing more will be taken.
            closed_ = true;
            discard_backlog_locked();
            child_.close_input();
            return;
        }
        // Retire the blocks that went in whole; a partly written one stays at the front.
        bool pipe_full = status == platform::WriteStatus::would_block;
        for (const platform::InputChunk& chunk : chunks) {
            if (written < chunk.size) {
                front_offset_ += written;
                pipe_full = true;
                break;
            }
            written -= chunk.size;
            stats_.bytes_written += backlog_.front()->size();
            backlog_.pop_front();
            front_offset_ = 0;
            ++stats_.written;
        }
        if (pipe_full) return;
    }
}

void EncoderProcess::discard_backlog_locked() {
    stats_.dropped += backlog_.size();
    backlog_.clear();
    front_offset_ = 0;
}

}  // namespace quillmere
