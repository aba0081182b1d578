#include "engine/encoder_process.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using test::eventually;

std::vector<std::string> shell(const std::string& script, const std::string& argument = {}) {
    return {"/bin/sh", "-c", script, "sh", argument};
}

// Block `number` holds its number in every byte pair, so order and completeness show in the output.
PcmBlockPtr numbered_block(int number, std::size_t size = 4096) {
    auto block = std::make_shared<PcmBlock>(size);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        (*block)[i] = static_cast<std::uint8_t>(number & 0xFF);
        (*block)[i + 1] = static_cast<std::uint8_t>((number >> 8) & 0xFF);
    }
    return block;
}

std::uint64_t backlog_of(const EncoderProcess& process) {
    const FeedStats stats = process.feed_stats();
    return stats.offered - stats.written - stats.dropped;
}

TEST(EncoderProcessFeed, AStalledProcessLosesOnlyItsOwnNewestBlocks) {
    test::TempDir dir;
    const auto recording = dir / "healthy.pcm";
    auto stalled = EncoderProcess::launch(shell("exec sleep 60"));
    auto healthy = EncoderProcess::launch(shell("exec cat >\"$1\"", recording.string()));

    constexpr int BLOCKS = 600;  // 2.4 MB: more than the pipe and the backlog hold
    std::string expected;
    for (int number = 0; number < BLOCKS; ++number) {
        // Paced like a capture: the healthy reader keeps up, the stalled one never reads.
        ASSERT_TRUE(eventually([&] {
            healthy->flush();
            return backlog_of(*healthy) < EncoderProcess::BACKLOG_BLOCKS / 2;
        }));
        const PcmBlockPtr block = numbered_block(number);
        expected.append(block->begin(), block->end());
        stalled->offer(block);
        healthy->offer(block);
    }
    ASSERT_TRUE(eventually([&] {
        healthy->flush();
        return healthy->feed_stats().written == BLOCKS;
    }));

    const FeedStats healthy_stats = healthy->feed_stats();
    EXPECT_EQ(healthy_stats.offered, static_cast<std::uint64_t>(BLOCKS));
    EXPECT_EQ(healthy_stats.dropped, 0u);

    const FeedStats stalled_stats = stalled->feed_stats();
    EXPECT_EQ(stalled_stats.offered, static_cast<std::uint64_t>(BLOCKS));
    EXPECT_EQ(backlog_of(*stalled), EncoderProcess::BACKLOG_BLOCKS);
    EXPECT_GT(stalled_stats.dropped, 0u);

    healthy->close_feed();
    EXPECT_EQ(healthy->wait_for(20s), 0);
    EXPECT_TRUE(test::read_file(recording) == expected) << "the healthy process missed or reordered blocks";

    stalled->close_feed();
    EXPECT_EQ(backlog_of(*stalled), 0u);
    stalled->terminate();
    EXPECT_TRUE(stalled->wait_for(20s));
}

TEST(EncoderProcessFeed, StalledProcessResumesWithItsOldestBlocksInOrder) {
    test::TempDir dir;
    const auto recording = dir / "resumed.pcm";
    // Reads nothing until a go file appears, then everything.
    auto process = EncoderProcess::launch(
        shell("while [ ! -e \"$1.go\" ]; do sleep 0.02; done; exec cat >\"$1\"", recording.string()));
    constexpr int BLOCKS = 600;  // more than the pipe and the backlog hold
    // Half one at a time, half in one batch (as the writer hands over a burst).
    for (int number = 0; number < BLOCKS / 2; ++number) process->offer(numbered_block(number));
    std::vector<PcmBlockPtr> burst;
    for (int number = BLOCKS / 2; number < BLOCKS; ++number) burst.push_back(numbered_block(number));
    process->offer(burst);
    EXPECT_EQ(backlog_of(*process), EncoderProcess::BACKLOG_BLOCKS);
    test::write_file(dir / "resumed.pcm.go");
    ASSERT_TRUE(eventually([&] {
        process->flush();
        return backlog_of(*process) == 0;
    }));
    process->close_feed();
    EXPECT_EQ(process->wait_for(20s), 0);

    // What arrived starts with the first block and keeps the order; only later blocks were lost.
    const std::string received = test::read_file(recording);
    ASSERT_EQ(received.size() % 4096, 0u);
    std::vector<int> numbers;
    for (std::size_t offset = 0; offset < received.size(); offset += 4096) {
        numbers.push_back(static_cast<std::uint8_t>(received[offset]) |
                          (static_cast<std::uint8_t>(received[offset + 1]) << 8));
        const PcmBlockPtr block = numbered_block(numbers.back());
        EXPECT_EQ(received.substr(offset, 4096), std::string(block->begin(), block->end()));
    }
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.front(), 0);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
                std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end());
    const FeedStats stats = process->feed_stats();
    EXPECT_EQ(stats.written, numbers.size());
    EXPECT_EQ(stats.written + stats.dropped, static_cast<std::uint64_t>(BLOCKS));
    EXPECT_GE(stats.written, EncoderProcess::BACKLOG_BLOCKS);
}

TEST(EncoderProcessFeed, AProcessThatEndedTakesNothingAndNothingWaits) {
    auto process = EncoderProcess::launch(shell("exit 4"));
    ASSERT_EQ(process->wait_for(20s), 4);
    for (int number = 0; number < 200; ++number) process->offer(numbered_block(number, 65536));
    // The pipe was found closed: nothing is written, nothing piles up.
    const FeedStats stats = process->feed_stats();
    EXPECT_EQ(stats.written, 0u);
    EXPECT_EQ(backlog_of(*process), 0u);
}

}  // namespace
}  // namespace quillmere
