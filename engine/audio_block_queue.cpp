#include "engine/audio_block_queue.h"

#include "platform/address_wait.h"

namespace quillmere {

bool PcmBlockQueue::try_put(PcmBlockPtr& block) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= CAPACITY) return false;
    slots_[tail % CAPACITY] = std::move(block);
    tail_.store(tail + 1, std::memory_order_seq_cst);
    // Either this sees the reader's sleeper count, or the reader's look at the ring after
    // counting itself sees the new tail (both sequentially consistent).
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        arrivals_.fetch_add(1, std::memory_order_seq_cst);
        platform::wake_all(arrivals_);
    }
    return true;
}

PcmBlockPtr PcmBlockQueue::pop_locked() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_seq_cst)) return nullptr;
    PcmBlockPtr block = std::move(slots_[head % CAPACITY]);
    head_.store(head + 1, std::memory_order_release);
    return block;
}

PcmBlockPtr PcmBlockQueue::take(std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock guard(readers_);
    for (;;) {
        if (PcmBlockPtr block = pop_locked()) return block;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return nullptr;
        const std::uint32_t seen = arrivals_.load(std::memory_order_seq_cst);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (PcmBlockPtr block = pop_locked()) {
            sleepers_.fetch_sub(1, std::memory_order_seq_cst);
            return block;
        }
        // Sleep without the readers' lock, so a drain from another thread need not wait.
        guard.unlock();
        platform::wait_while_equal(arrivals_, seen, deadline - now);
        guard.lock();
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
}

PcmBlockPtr PcmBlockQueue::try_take() {
    const std::lock_guard guard(readers_);
    return pop_locked();
}

void PcmBlockQueue::clear() {
    const std::lock_guard guard(readers_);
    while (pop_locked()) {
    }
}

std::size_t PcmBlockQueue::size() const noexcept {
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    return tail >= head ? tail - head : 0;
}

PcmBlockPool::PcmBlockPool(std::size_t count) {
    blocks_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) blocks_.push_back(std::make_shared<PcmBlock>());
}

void PcmBlockPool::reserve(std::size_t bytes) {
    for (auto& block : blocks_) {
        // A block a reader still holds is left alone; it grows on its next use instead.
        if (block.use_count() != 1) continue;
        std::atomic_thread_fence(std::memory_order_acquire);
        block->reserve(bytes);
    }
}

std::shared_ptr<PcmBlock> PcmBlockPool::acquire() {
    const std::size_t count = blocks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t index = (next_ + i) % count;
        if (blocks_[index].use_count() == 1) {
            // The last reader's release of the block happens before the refill below.
            std::atomic_thread_fence(std::memory_order_acquire);
            next_ = index + 1;
            return blocks_[index];
        }
    }
    fresh_blocks_.fetch_add(1, std::memory_order_relaxed);
    return std::make_shared<PcmBlock>();
}

}  // namespace quillmere
