/*
 * Compares each update's overflow totals with those last seen. A rise opens or extends an episode,
 * and the episode ends after a quiet spell with no rises.
 */
#include "engine/feed_drops.h"

#include <cstdio>

namespace quillmere {

std::optional<std::string> FeedDropReport::update(std::uint64_t blocks, std::uint64_t bytes, Clock::time_point now) {
    const bool dropped = blocks > seen_blocks_;
    if (dropped) last_drop_ = now;
    if (dropped && !dropping_) {
        dropping_ = true;
        // The baseline is the totals before this update, so this update's blocks count toward the
        // episode: seen 10, now 13, ending at 20 gives 10 blocks.
        episode_blocks_ = seen_blocks_;
        episode_bytes_ = seen_bytes_;
        seen_blocks_ = blocks;
        seen_bytes_ = bytes;
        return "cannot keep up, dropping audio";
    }
    seen_blocks_ = blocks;
    seen_bytes_ = bytes;
    if (dropping_ && !dropped && now - last_drop_ >= QUIET_TIME) return finish();
    return std::nullopt;
}

std::optional<std::string> FeedDropReport::finish() {
    if (!dropping_) return std::nullopt;
    dropping_ = false;
    return end_line();
}

std::string FeedDropReport::end_line() const {
    const std::uint64_t blocks = seen_blocks_ - episode_blocks_;
    // 0 seconds when no positive rate was given; 192000 bytes at 192000 bytes per second prints
    // "1.00 s".
    const double seconds =
        bytes_per_second_ > 0.0 ? static_cast<double>(seen_bytes_ - episode_bytes_) / bytes_per_second_ : 0.0;
    char amount[64];
    std::snprintf(amount, sizeof amount, "%.2f s", seconds);
    return std::string("no longer dropping audio; ") + amount + " (" + std::to_string(blocks) +
           (blocks == 1 ? " block" : " blocks") + ") dropped";
}

}  // namespace quillmere
