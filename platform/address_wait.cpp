/*
 * Puts the word wait on the Linux futex call, where the kernel compares the word with `expected`
 * and sleeps as one step, and wake_all wakes every sleeper of the word. Elsewhere the wait polls
 * the word every millisecond until the deadline, so wake_all has nothing to do.
 */
#include "platform/address_wait.h"

#include <climits>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace quillmere::platform {

// The kernel reads the word by address as a plain 32-bit integer, so the atomic must match it in
// size and be lock-free.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the word is handed to the kernel by address");

#if defined(__linux__)

namespace {
void* word_address(const std::atomic<std::uint32_t>& word) {
    return const_cast<void*>(static_cast<const volatile void*>(&word));
}
}  // namespace

void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                      std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec relative{};
    relative.tv_sec = static_cast<time_t>(seconds.count());
    // A timeout of 1.5 s becomes tv_sec 1 and tv_nsec 500000000.
    relative.tv_nsec = static_cast<long>((timeout - seconds).count());
    // EAGAIN (the word already changed), EINTR and ETIMEDOUT all mean: look again.
    ::syscall(SYS_futex, word_address(word), FUTEX_WAIT_PRIVATE, expected, &relative, nullptr, 0);
}

// INT_MAX asks the kernel to wake every waiter, not just one.
void wake_all(std::atomic<std::uint32_t>& word) noexcept {
    ::syscall(SYS_futex, word_address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

#else

// Without a kernel word wait (Windows gets WaitOnAddress here): look every millisecond.
void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                      std::chrono::nanoseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (word.load() == expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void wake_all(std::atomic<std::uint32_t>&) noexcept {}

#endif

}  // namespace quillmere::platform
