/*
 * Checks that queued_on_gui wraps a log, progress or status callback so that calling it only posts
 * the call to the given runner. With the GUI queue nothing runs until drain, with run_at_once the
 * call runs at once on the calling thread, and an empty callback stays empty.
 */
#include "engine/callbacks.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gui_queue.h"

namespace quillmere {
namespace {

TEST(QueuedOnGui, CallsOnlyQueueWorkWithCopiesOfTheArguments) {
    test::GuiQueue queue;
    std::vector<std::string> lines;
    const LogFn log = queued_on_gui(queue.runner(), LogFn([&](const std::string& line) { lines.push_back(line); }));
    std::thread([&] {
        std::string line = "from a worker";
        log(line);
        // Changing the string after the call must not reach the queued line, so the wrapper has to
        // hold its own copy of the argument, not a reference to the worker's local.
        line = "changed after the call";
    }).join();
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(queue.drain(), 1u);
    EXPECT_EQ(lines, std::vector<std::string>{"from a worker"});

    std::vector<std::optional<int>> percents;
    const ProgressFn progress = queued_on_gui(
        queue.runner(), ProgressFn([&](std::optional<int> percent, double) { percents.push_back(percent); }));
    progress(40, 1.5);
    progress(std::nullopt, 0.0);
    int statuses = 0;
    const StatusFn status = queued_on_gui(queue.runner(), StatusFn([&] { ++statuses; }));
    status();
    EXPECT_TRUE(percents.empty());
    queue.drain();
    EXPECT_EQ(percents, (std::vector<std::optional<int>>{40, std::nullopt}));
    EXPECT_EQ(statuses, 1);
}

TEST(QueuedOnGui, AtOnceRunsOnTheCallingThread) {
    int statuses = 0;
    const StatusFn status = queued_on_gui(test::run_at_once(), StatusFn([&] { ++statuses; }));
    status();
    EXPECT_EQ(statuses, 1);
}

TEST(QueuedOnGui, NoFunctionStaysNoFunction) {
    test::GuiQueue queue;
    EXPECT_FALSE(queued_on_gui(queue.runner(), StatusFn{}));
}

}  // namespace
}  // namespace quillmere
