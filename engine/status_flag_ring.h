#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace quillmere {

// The status flags of delivered buffers, one entry per flagged buffer, in order: the audio
// library's thread puts them without waiting, taking a lock or allocating, and the thread that
// reads the blocks takes them and writes the log lines. One producer; takers take turns (the
// caller keeps them from taking at the same time).
class StatusFlagRing {
public:
    static constexpr std::size_t CAPACITY = 64;

    // False when the ring is full: the flags are not kept.
    bool try_put(unsigned long flags) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == CAPACITY) return false;
        slots_[tail % CAPACITY] = flags;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    std::optional<unsigned long> try_take() noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
        const unsigned long flags = slots_[head % CAPACITY];
        head_.store(head + 1, std::memory_order_release);
        return flags;
    }

private:
    std::array<unsigned long, CAPACITY> slots_{};
    std::atomic<std::size_t> head_{0};  // written by the taker only
    std::atomic<std::size_t> tail_{0};  // written by the producer only
};

}  // namespace quillmere
