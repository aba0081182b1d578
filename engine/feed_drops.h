#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere {

// Follows the blocks one encoder loses because its tool cannot keep up (its backlog is full),
// and says so in the log: one line when the losing starts and one when it has ended, with how
// much audio went. Nothing is said while it goes on, and the end is only called once the
// encoder has lost nothing for QUIET_TIME, so a stalled or struggling encoder writes at most
// two lines per QUIET_TIME however long it lasts.
class FeedDropReport {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds QUIET_TIME{5};

    // `bytes_per_second` turns dropped bytes into seconds of audio (the capture format's).
    explicit FeedDropReport(double bytes_per_second) : bytes_per_second_(bytes_per_second) {}

    // Takes the feed's running totals of overflowed blocks and bytes at `now`; gives the line
    // to log, if one is due, without the encoder's name.
    std::optional<std::string> update(std::uint64_t blocks, std::uint64_t bytes, Clock::time_point now);
    // The end line of losses that are still going on, for a feed that ends now; none when
    // nothing is going on.
    std::optional<std::string> finish();

private:
    std::string end_line() const;

    double bytes_per_second_;
    std::uint64_t seen_blocks_ = 0;
    std::uint64_t seen_bytes_ = 0;
    bool dropping_ = false;
    std::uint64_t episode_blocks_ = 0;  // totals when the dropping started
    std::uint64_t episode_bytes_ = 0;
    Clock::time_point last_drop_{};
};

}  // namespace quillmere
