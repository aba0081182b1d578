#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quillmere::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Runs a shell snippet as the child; the snippet gets the extra arguments as $1...
std::vector<std::string> shell(const std::string& script, std::vector<std::string> arguments = {}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::string read_all_errors(ChildProcess& child) {
    std::string text;
    char buffer[256];
    while (const std::size_t count = child.read_error_full(buffer, sizeof buffer)) text.append(buffer, count);
    return text;
}

TEST(ChildProcess, PassesArgumentsVerbatimWithoutAShell) {
    // Quotes, semicolons and $ would mean something to a shell; here they are plain bytes.
    const std::string tricky = "a b;echo injected $HOME 'q' \"d\"";
    ChildProcess child(shell("printf '%s|%s' \"$1\" \"$2\" >&2", {tricky, ""}));
    EXPECT_EQ(read_all_errors(child), tricky + "|");
    EXPECT_EQ(child.wait_for(5s), 0);
}

TEST(ChildProcess, FeedsStandardInputAndDiscardsStandardOutput) {
    ChildProcess child(shell("echo to-stdout; cat >&2"));
    const std::string payload(200000, 'x');  // more than a pipe holds: the reader must run alongside
    std::string received;
    std::thread reader([&] { received = read_all_errors(child); });
    EXPECT_EQ(child.write_input(payload.data(), payload.size()), WriteStatus::written);
    child.close_input();
    reader.join();
    EXPECT_EQ(received, payload);
    EXPECT_EQ(child.wait_for(5s), 0);
}

TEST(ChildProcess, ReadsStandardErrorInFullBlocksUntilTheEnd) {
    ChildProcess child(shell("printf abc >&2; sleep 0.2; printf defgh >&2"));
    char buffer[4];
    std::vector<std::string> reads;
    while (const std::size_t count = child.read_error_full(buffer, sizeof buffer)) reads.emplace_back(buffer, count);
    EXPECT_THAT(reads, ElementsAre("abcd", "efgh"));
}

// A tool that leaves a child of its own behind holding its standard error: the reader still
// gets everything the tool wrote and then stops, when the tool ends, not when the leftover
// child closes the stream a minute later.
TEST(ChildProcess, ReadingTheErrorOutputEndsWithTheChildNotWithTheStream) {
    ChildProcess child(shell("sleep 60 & echo $! >&2; printf 'last words' >&2; exit 1"));
    const auto started = std::chrono::steady_clock::now();
    const std::string text = read_all_errors(child);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const std::size_t line_end = text.find('\n');
    ASSERT_NE(line_end, std::string::npos) << text;
    EXPECT_EQ(text.substr(line_end + 1), "last words");
    EXPECT_EQ(child.wait_for(5s), 1);
    const pid_t leftover = std::stoi(text.substr(0, line_end));
    EXPECT_EQ(::kill(leftover, 0), 0) << "the leftover child should still hold the stream";
    ::kill(leftover, SIGKILL);
}

TEST(ChildProcess, MissingProgramIsItsOwnError) {
    test::TempDir dir;
    EXPECT_THROW(ChildProcess({(dir / "no-such-tool").string()}), ProgramNotFound);

    // A file that exists but cannot be run is a different failure.
    const auto not_executable = dir / "tool";
    test::write_file(not_executable, "#!/bin/sh\n");
    ::chmod(not_executable.c_str(), 0644);
    try {
        ChildProcess child({not_executable.string()});
        FAIL() << "started a file that is not executable";
    } catch (const ProgramNotFound&) {
        FAIL() << "a file that exists was reported missing";
    } catch (const std::system_error&) {
    }
}

TEST(ChildProcess, ChildInheritsOnlyItsThreeStandardDescriptors) {
    // A descriptor opened without close-on-exec, and another child's pipes, must not leak.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    ChildProcess neighbour(shell("cat >/dev/null"));
    ChildProcess child({"/bin/sleep", "30"});
    // The program's own start-up may hold a file open for a moment (the loader reading its
    // libraries); a descriptor handed down to it would stay.
    const auto fd_folder = "/proc/" + std::to_string(child.pid()) + "/fd";
    std::vector<int> descriptors;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        descriptors.clear();
        for (const auto& entry : std::filesystem::directory_iterator(fd_folder)) {
            descriptors.push_back(std::stoi(entry.path().filename().string()));
        }
        std::sort(descriptors.begin(), descriptors.end());
        if (descriptors == std::vector<int>{0, 1, 2}) break;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ::close(stray);
    EXPECT_THAT(descriptors, ElementsAre(0, 1, 2));
    neighbour.close_input();
    EXPECT_EQ(neighbour.wait_for(5s), 0);
}

TEST(ChildProcess, ClosingInputEndsAReaderEvenWithAnotherChildAlive) {
    // If the second child had inherited the first one's stdin, cat would never see the end.
    ChildProcess reader(shell("cat >/dev/null"));
    ChildProcess other(shell("sleep 30"));
    reader.close_input();
    EXPECT_EQ(reader.wait_for(10s), 0);
    other.kill();
    EXPECT_EQ(other.wait_for(10s), -SIGKILL);
}

struct ExitCase {
    const char* script;
    int expected;
};

TEST(ChildProcess, ReportsExitCodesAndSignals) {
    const ExitCase cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", -SIGTERM},
        {"kill -KILL $$", -SIGKILL},
    };
    for (const ExitCase& entry : cases) {
        ChildProcess child(shell(entry.script));
        EXPECT_EQ(child.wait_for(10s), entry.expected) << entry.script;
        EXPECT_EQ(child.poll_exit(), entry.expected) << entry.script;  // stays known once reaped
    }
}

TEST(ChildProcess, ExitQueryDoesNotWait) {
    ChildProcess child(shell("sleep 30"));
    EXPECT_EQ(child.poll_exit(), std::nullopt);
    EXPECT_EQ(child.wait_for(50ms), std::nullopt);
    child.terminate();
    EXPECT_EQ(child.wait_for(10s), -SIGTERM);
    child.terminate();  // harmless after the end
    child.kill();
}

TEST(ChildProcess, ChildIgnoringTerminateIsKilled) {
    ChildProcess child(shell("trap '' TERM; echo ready >&2; exec sleep 30"));
    char ready[6];
    ASSERT_EQ(child.read_error_full(ready, sizeof ready), sizeof ready);
    child.terminate();
    EXPECT_EQ(child.wait_for(300ms), std::nullopt);
    child.kill();
    EXPECT_EQ(child.wait_for(10s), -SIGKILL);
}

TEST(ChildProcess, WritingToADeadChildIsAnErrorNotASignal) {
    ChildProcess child(shell("exit 0"));
    ASSERT_EQ(child.wait_for(10s), 0);
    const std::vector<char> block(65536 * 2, 0);
    EXPECT_EQ(child.write_input(block.data(), block.size()), WriteStatus::closed);
    // Still here: SIGPIPE did not end the test program. Signal handling is back to normal in children.
    ChildProcess pipe_user(shell("yes | head -c 1 >/dev/null; echo done >&2"));
    EXPECT_EQ(read_all_errors(pipe_user), "done\n");
    EXPECT_EQ(pipe_user.wait_for(10s), 0);
}

TEST(ChildProcess, NonBlockingInputReportsAFullPipe) {
    ChildProcess child(shell("exec sleep 30"));
    child.set_input_nonblocking(true);
    const std::vector<char> block(1 << 20, 0);
    std::size_t written = 0;
    EXPECT_EQ(child.write_input(block.data(), block.size(), &written), WriteStatus::would_block);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, block.size());
    EXPECT_FALSE(child.wait_input_writable(10ms));

    // A larger pipe takes more before it is full.
    ChildProcess roomy(shell("exec sleep 30"));
    roomy.set_input_nonblocking(true);
    const std::size_t capacity = roomy.set_input_buffer_size(4 * written);
    EXPECT_GE(capacity, 4 * written);
    std::size_t roomy_written = 0;
    EXPECT_EQ(roomy.write_input(block.data(), block.size(), &roomy_written), WriteStatus::would_block);
    EXPECT_EQ(roomy_written, capacity);
}

TEST(ChildProcess, DestructorKillsAndReapsARunningChild) {
    pid_t pid = 0;
    {
        ChildProcess child(shell("trap '' TERM; exec sleep 30"));
        pid = child.pid();
    }
    // Reaped: no zombie is left for this pid.
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace quillmere::platform
