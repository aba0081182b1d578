#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/callbacks.h"

namespace quillmere::test {

// Stands in for the GUI thread's queue where no event loop runs: work handed to runner() waits,
// from any thread, until the test calls drain() (on its own thread, as the GUI thread would).
class GuiQueue {
public:
    RunOnGuiFn runner() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(work));
        };
    }

    // Runs what waits, in order, including work queued while draining; returns how much ran.
    std::size_t drain() {
        std::size_t ran = 0;
        for (;;) {
            std::vector<std::function<void()>> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(waiting_);
            }
            if (batch.empty()) return ran;
            for (auto& work : batch) work();
            ran += batch.size();
        }
    }

    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> waiting_;
};

// Runs the work at once, on the calling thread: for tests that need no queue at all.
inline RunOnGuiFn run_at_once() {
    return [](std::function<void()> work) { work(); };
}

}  // namespace quillmere::test
