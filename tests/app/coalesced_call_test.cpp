#include "app/coalesced_call.h"

#include <deque>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// The GUI thread's queue, run by hand.
struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;

    void push(std::function<void()> call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    bool run_one() {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex);
            if (calls.empty()) return false;
            call = std::move(calls.front());
            calls.pop_front();
        }
        call();
        return true;
    }
};

TEST(CoalescedCall, ABurstOfRequestsQueuesOneRunAndALaterRequestAnother) {
    Queue queue;
    int runs = 0;
    const CoalescedCall call([&](std::function<void()> work) { queue.push(std::move(work)); }, [&] { ++runs; });
    for (int i = 0; i < 100; ++i) call.request();
    EXPECT_EQ(queue.size(), 1u);
    while (queue.run_one()) {
    }
    EXPECT_EQ(runs, 1);
    call.request();
    call.request();
    EXPECT_EQ(queue.size(), 1u);
    queue.run_one();
    EXPECT_EQ(runs, 2);
}

TEST(CoalescedCall, ARequestMadeWhileTheWorkRunsQueuesTheNextRun) {
    Queue queue;
    int runs = 0;
    std::function<void()> request;
    const CoalescedCall call([&](std::function<void()> work) { queue.push(std::move(work)); },
                             [&] {
                                 // What a report arriving mid-refresh does: the refresh may
                                 // already have read the old state.
                                 if (++runs == 1) request();
                             });
    request = [&] { call.request(); };
    call.request();
    while (queue.run_one()) {
    }
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace quillmere
