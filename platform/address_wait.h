#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quillmere::platform {

// Sleeping on one 32-bit word without a lock, for a producer that must never wait (the
// audio thread) and a consumer that must not miss it. The check of the word and the sleep
// are one step in the kernel, so a change made and woken after the sleeper read the value
// it passes as `expected` always ends or prevents the sleep: no lost wake-up, and so no
// need to wake up every few milliseconds just in case.

// Sleeps while `word` holds `expected`, at most `timeout`. May return early (spuriously);
// callers look at their own state again.
void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                      std::chrono::nanoseconds timeout);

// Wakes every thread sleeping on `word`. Never blocks.
void wake_all(std::atomic<std::uint32_t>& word) noexcept;

}  // namespace quillmere::platform
