#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmere {

using PcmBlock = std::vector<std::uint8_t>;           // interleaved s16le bytes
using PcmBlockPtr = std::shared_ptr<const PcmBlock>;  // shared so the writer can fan one block out

// The bounded hand-off from the capture callback to its readers. The one producer (the audio
// library's thread) never waits and never takes a lock: it writes into a ring and, only when a
// reader sleeps, bumps a word and wakes it. Readers (the writer thread, and `stop` draining from
// the GUI thread) take turns under their own lock and sleep on that word without it, so a
// reader wakes once per block that arrives, never on a timer.
class PcmBlockQueue {
public:
    static constexpr std::size_t CAPACITY = 64;

    // Producer side. False when the queue is full: the block is not taken.
    bool try_put(PcmBlockPtr& block) noexcept;

    // Reader side: the oldest block, waiting up to `timeout` for one; none when none came.
    PcmBlockPtr take(std::chrono::steady_clock::duration timeout);
    PcmBlockPtr try_take();
    void clear();
    std::size_t size() const noexcept;

private:
    PcmBlockPtr pop_locked();

    std::array<PcmBlockPtr, CAPACITY> slots_{};
    std::atomic<std::size_t> head_{0};  // next slot to read; written by readers only
    std::atomic<std::size_t> tail_{0};  // next slot to fill; written by the producer only
    std::atomic<int> sleepers_{0};
    std::atomic<std::uint32_t> arrivals_{0};  // bumped for a sleeping reader
    std::mutex readers_;
};

// Blocks that the callback fills again once every reader has let go of them, so that a
// steady stream allocates nothing per block. A block is free when the pool holds the only
// reference. Only the producer thread calls `acquire`; `reserve` only while no stream runs.
class PcmBlockPool {
public:
    explicit PcmBlockPool(std::size_t count);

    void reserve(std::size_t bytes);
    // A free block, or a fresh one (counted) when readers hold every block of the pool.
    std::shared_ptr<PcmBlock> acquire();
    std::size_t fresh_blocks() const noexcept { return fresh_blocks_.load(std::memory_order_relaxed); }

private:
    std::vector<std::shared_ptr<PcmBlock>> blocks_;
    std::size_t next_ = 0;
    std::atomic<std::size_t> fresh_blocks_{0};
};

}  // namespace quillmere
