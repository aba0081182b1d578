/*
 * Tests for CoalescedCall and LineBatch, run against a hand-driven Queue so each test decides when
 * the posted work runs. Each object gets a poster that pushes work onto the Queue and a worker or
 * receiver. The tests count what lands in the queue and what the worker sees once the queue is
 * drained. The last test adds lines from several threads while the test thread drains, so the
 * Queue's mutex matters there.
 */
#include "app/coalesced_call.h"
#include "app/line_batch.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Runs the front call after releasing the lock, because a call may push again (a request made
    // from inside the work). Holding the lock while the call runs would deadlock on the
    // non-recursive mutex.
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
    // A hundred requests before anything runs still leave exactly one queued entry. A request
    // after that run has finished queues a fresh one.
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
    // The worker is built before `call` exists, so it reaches `call.request()` through this
    // function, which is set afterwards.
    request = [&] { call.request(); };
    call.request();
    while (queue.run_one()) {
    }
    // The request made during run 1 queues run 2, so the drain loop runs the work twice rather
    // than dropping the request as already pending.
    EXPECT_EQ(runs, 2);
}

TEST(LineBatch, LinesThatArriveWhileABatchWaitsJoinItInOrderAndComeBeforeWhatIsQueuedAfterThem) {
    Queue queue;
    std::vector<std::vector<std::string>> delivered;
    const LineBatch batch([&](std::function<void()> work) { queue.push(std::move(work)); },
                          [&](const std::vector<std::string>& lines) { delivered.push_back(lines); });
    batch.add("Alpha: Broken pipe");
    batch.add("Alpha: exited with code 1");
    // What the window queues once the encoder's status has changed: it reads the lines.
    queue.push([&] { delivered.push_back({"(status)"}); });
    batch.add("Bravo: exited with code 1");
    while (queue.run_one()) {
    }
    EXPECT_EQ(delivered, (std::vector<std::vector<std::string>>{
                             {"Alpha: Broken pipe", "Alpha: exited with code 1", "Bravo: exited with code 1"}, {"(status)"}}));

    // The earlier batch has been delivered, so this add posts a new batch of its own.
    batch.add("Charlie: exited with code 1");
    while (queue.run_one()) {
    }
    EXPECT_EQ(delivered.back(), std::vector<std::string>{"Charlie: exited with code 1"});
}

TEST(LineBatch, LinesFromManyThreadsAreEachDeliveredOnceInTheOrderEachThreadGaveThem) {
    Queue queue;
    std::map<std::string, std::vector<int>> seen;  // per thread, the numbers of its lines
    std::size_t deliveries = 0;
    const LineBatch batch([&](std::function<void()> work) { queue.push(std::move(work)); },
                          [&](const std::vector<std::string>& lines) {
                              ++deliveries;
                              for (const auto& line : lines) {
                                  const auto space = line.find(' ');
                                  // Each line reads as "tN i". The text before the space keys the
                                  // map, and the number after it is appended, so each thread's
                                  // list shows its own order.
                                  seen[line.substr(0, space)].push_back(std::stoi(line.substr(space + 1)));
                              }
                          });
    constexpr int THREADS = 4;
    constexpr int LINES = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([&batch, t] {
            for (int i = 0; i < LINES; ++i) batch.add("t" + std::to_string(t) + " " + std::to_string(i));
        });
    }
    // The GUI thread drains its queue while the lines keep coming.
    std::atomic<bool> writing{true};
    std::thread joiner([&] {
        for (auto& writer : writers) writer.join();
        writing = false;
    });
    while (writing || queue.size() > 0) queue.run_one();
    joiner.join();

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(THREADS));
    std::vector<int> expected(LINES);
    for (int i = 0; i < LINES; ++i) expected[static_cast<std::size_t>(i)] = i;
    for (const auto& [thread, numbers] : seen) EXPECT_EQ(numbers, expected) << thread;
    // A delivery carries at least one line, so there can be no more deliveries than lines written
    // (4 × 2000).
    EXPECT_LE(deliveries, static_cast<std::size_t>(THREADS * LINES));
}

}  // namespace
}  // namespace quillmere
