/*
 * Drives FeedDropReport with simulated passes, each giving running totals of overflowed blocks and
 * their bytes at one moment on the report's clock, and collects the lines that update and finish
 * hand back. The expected lines show one line when dropping starts and one closing line with the
 * total once the count has stayed still. When the feed ends mid-stall, finish gives the closing
 * line instead.
 */
#include "engine/feed_drops.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAreArray;
using namespace std::chrono_literals;

// 48000 samples times 2 channels times 2 bytes gives 192000 bytes per second.
constexpr double BYTES_PER_SECOND = 192000.0;  // 48 kHz stereo
// 9600 / 192000 = 0.05 s per block, so 42 blocks are reported as 2.10 s and 11 blocks as 0.55 s.
constexpr std::uint64_t BLOCK = 9600;          // 50 ms

// The feed's totals as the writer sees them after one pass.
struct Pass {
    double at_seconds;
    std::uint64_t overflowed_blocks;
};

struct DropCase {
    const char* what;
    std::vector<Pass> passes;
    bool feed_ends;  // the process leaves after the last pass
    std::vector<std::string> lines;
};

std::vector<std::string> lines_for(const DropCase& entry) {
    FeedDropReport report(BYTES_PER_SECOND);
    // Pass times are offsets in seconds from this origin, which lies one hour past the clock's
    // zero point.
    const auto origin = FeedDropReport::Clock::time_point{} + 1h;
    std::vector<std::string> lines;
    for (const Pass& pass : entry.passes) {
        const auto now = origin + std::chrono::duration_cast<FeedDropReport::Clock::duration>(
                                      std::chrono::duration<double>(pass.at_seconds));
        // Both totals are cumulative, not per pass. A pass with the same count as the one before
        // means nothing new was dropped, and the byte total is always the block count times BLOCK.
        if (auto line = report.update(pass.overflowed_blocks, pass.overflowed_blocks * BLOCK, now)) lines.push_back(*line);
    }
    if (entry.feed_ends) {
        if (auto line = report.finish()) lines.push_back(*line);
    }
    return lines;
}

// In the falling-behind case the count rises every 4 s, and this must stay one start line and one
// end line with 4 x 0.05 = 0.20 s. The case that opens at 10 blocks ends at 11 and reports 0.55 s,
// so drops already present at the first pass count toward the total and do not serve as a
// baseline.
TEST(FeedDropReport, SaysWhenDroppingStartsAndWhenItHasEndedWithHowMuchWent) {
    const std::string start = "cannot keep up, dropping audio";
    const std::vector<DropCase> cases = {
        {"a feed that keeps up says nothing", {{0, 0}, {1, 0}, {60, 0}}, true, {}},
        {"a stall: one line at the start, nothing while it lasts, one after five quiet seconds",
         {{0, 0}, {1, 2}, {2, 22}, {3, 42}, {4, 42}, {8.9, 42}, {9, 42}, {20, 42}},
         false,
         {start, "no longer dropping audio; 2.10 s (42 blocks) dropped"}},
        {"drops already there at the first look all count", {{0, 10}, {1, 11}, {7, 11}}, false,
         {start, "no longer dropping audio; 0.55 s (11 blocks) dropped"}},
        {"an encoder that keeps falling behind stays in one report",
         {{0, 1}, {4, 2}, {8, 3}, {12, 4}, {16.9, 4}, {17, 4}},
         false,
         {start, "no longer dropping audio; 0.20 s (4 blocks) dropped"}},
        {"after the end line a new stall gets its own pair",
         {{0, 1}, {5, 1}, {6, 3}, {11, 3}},
         false,
         {start, "no longer dropping audio; 0.05 s (1 block) dropped", start,
          "no longer dropping audio; 0.10 s (2 blocks) dropped"}},
        {"a feed that ends while dropping tells what it lost", {{0, 0}, {1, 5}}, true,
         {start, "no longer dropping audio; 0.25 s (5 blocks) dropped"}},
        {"a feed that ends after the end line says nothing more", {{0, 5}, {6, 5}}, true,
         {start, "no longer dropping audio; 0.25 s (5 blocks) dropped"}},
    };
    for (const DropCase& entry : cases) EXPECT_THAT(lines_for(entry), ElementsAreArray(entry.lines)) << entry.what;
}

}  // namespace
}  // namespace quillmere
