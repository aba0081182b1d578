// The encoder manager against the real capture (a private PulseAudio sine source) and the
// fake encoder tool, for what the real FFmpeg cannot be made to do on cue.
#include "engine/streamer.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/encoder_manager_seam.h"
#include "tests/support/fake_encoder.h"
#include "tests/support/fake_encoder_harness.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::FakeBehaviour;
using test::LogLines;
using ::testing::ElementsAre;

std::string repeated(const std::string& line, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += line;
    return text;
}

// Blocks the process of `index` has taken in since it started, whole and in order.
std::uint64_t written(EncoderManager& manager, int index) {
    const auto stats = manager.get_feed_stats(index);
    return stats ? stats->written : 0;
}

TEST(PickCaptureFormat, TakesTheHighestOfEveryAcceptedRecordButAtLeast48k) {
    struct Case {
        std::vector<std::pair<int, int>> records;  // sample rate, channels
        std::vector<bool> enabled;
        std::pair<int, int> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}, {48000, 2}},
        {{{44100, 2}, {22050, 1}}, {true, true}, {48000, 2}},
        {{{22050, 1}, {16000, 1}}, {true, true}, {48000, 1}},
        {{{44100, 1}, {48000, 2}}, {true, false}, {48000, 2}},  // a disabled record counts too
        // Values no settings dialog offers never shape the capture, enabled or not.
        {{{44100, 1}, {48000, 6}}, {true, false}, {48000, 1}},
        {{{44100, 1}, {2147483647, 2}}, {true, true}, {48000, 1}},
        {{{96000, 1}}, {true}, {48000, 2}},
        {{{48000, 0}, {44100, 1}}, {true, true}, {48000, 1}},
    };
    for (const Case& entry : cases) {
        std::vector<EncoderConfigPtr> encoders;
        for (std::size_t i = 0; i < entry.records.size(); ++i) {
            auto encoder = std::make_shared<EncoderConfig>(
                EncoderConfig{.name = "E", .encoder_type = "local", .format = "mp3", .bitrate_mode = "CBR",
                              .bitrate_kbps = 128});
            encoder->sample_rate = entry.records[i].first;
            encoder->channels = entry.records[i].second;
            encoder->enabled = entry.enabled[i];
            encoders.push_back(encoder);
        }
        EXPECT_EQ(pick_capture_format(encoders), entry.expected);
    }
}

using EncoderManagerTest = test::ManagerTest;

TEST_F(EncoderManagerTest, ConnectAndDisconnectBookkeeping) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;

    // Nothing to connect: nothing happens.
    manager().start(device(), {});
    EXPECT_TRUE(log_.contains("No encoders configured."));
    EXPECT_FALSE(manager().is_running());
    manager().stop();
    EXPECT_EQ(signals_, 0);

    // Only disabled encoders: the capture runs, no process starts, one signal.
    auto off_a = test::fake_local_encoder(out.path(), "off_a");
    auto off_b = test::fake_local_encoder(out.path(), "off_b");
    off_a->enabled = off_b->enabled = false;
    manager().set_mute(true);  // the connect leaves it as it is
    manager().start(device(), {off_a, off_b});
    EXPECT_TRUE(manager().is_running());
    EXPECT_TRUE(log_.contains("No enabled encoders started."));
    EXPECT_EQ(state(0), "Disabled");
    EXPECT_EQ(state(1), "Disabled");
    EXPECT_EQ(signals_, 1);
    ASSERT_TRUE(eventually([&] { return manager().blocks_captured() > 100; }));
    EXPECT_EQ(manager().get_meter_level(), std::nullopt);  // silence has no level
    manager().set_mute(false);
    ASSERT_TRUE(eventually([&] { return manager().get_meter_level().has_value(); }));
    EXPECT_NEAR(*manager().get_meter_level(), -6.02, 0.5);  // the sine peaks at half scale
    manager().start(device(), {off_a});
    EXPECT_TRUE(log_.contains("Encoders already running."));
    manager().stop();
    EXPECT_FALSE(manager().is_running());
    EXPECT_EQ(state(0), "Disconnected");  // disabled ones read "Disconnected" after a disconnect
    EXPECT_EQ(state(1), "Disconnected");
    EXPECT_EQ(log_.count("All encoders stopped."), 1u);
    manager().stop();  // stopped already: nothing, not even a log line
    EXPECT_EQ(log_.count("All encoders stopped."), 1u);

    // Local encoders of one connect share one start time; one whose command cannot be built
    // is skipped and the next still starts.
    auto first = test::fake_local_encoder(out.path(), "first");
    auto broken = test::fake_local_encoder(out.path(), "broken");
    auto second = test::fake_local_encoder(out.path(), "second");
    first->filename_pattern = second->filename_pattern = "{ts}";
    broken->output_dir.clear();
    manager().start(device(), {first, broken, second});
    EXPECT_TRUE(log_.contains("broken: local encoder missing output folder."));
    EXPECT_THAT(std::vector<std::string>({state(0), state(1), state(2)}),
                ElementsAre("Connected", "Disconnected", "Connected"));
    EXPECT_TRUE(log_.contains("Started encoder: first"));
    EXPECT_TRUE(log_.contains("Started encoder: second"));
    std::vector<std::string> names;
    const auto list_recordings = [&] {
        names.clear();
        for (const auto* encoder : {first.get(), second.get()}) {
            for (const auto& entry : std::filesystem::directory_iterator(encoder->output_dir)) {
                if (entry.path().extension() == ".wav") names.push_back(entry.path().filename().string());
            }
        }
        return names.size() == 2;
    };
    ASSERT_TRUE(eventually(list_recordings)) << log_.joined();
    EXPECT_EQ(names[0], names[1]);

    EXPECT_EQ(manager().get_encoder_status(-1), EncoderStatus{});
    EXPECT_EQ(manager().get_encoder_status(3), EncoderStatus{});
    manager().stop();
    EXPECT_FALSE(manager().is_running());
    for (int index = 0; index < 3; ++index) EXPECT_EQ(state(index), "Disconnected");
    // Processes ended by the disconnect report no exit.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(log_.any_containing("exited with code")) << log_.joined();
}

TEST_F(EncoderManagerTest, ToolOutputBecomesBitrateOrLogLines) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;
    FakeBehaviour behaviour;
    behaviour.mode = "exit";
    behaviour.exit_code = 3;
    behaviour.error_output = "size=       1kB time=00:00:00.10 bitrate=N/A speed=N/A    \r"
                             "Server returned 404 Not Found\r\n"
                             "   \r\n"
                             "caf\xc3\xa9 \xff!\n"
                             "size=      24kB time=00:00:01.48 bitrate= 128.0kbits/s speed=2.95x    \r"
                             "trailing text without a line end";
    auto failing = test::fake_local_encoder(out.path(), "enc", behaviour);
    manager().start(device(), {failing});
    ASSERT_TRUE(eventually([&] { return log_.any_containing("exited with code"); }));
    const auto lines = log_.lines();
    const std::vector<std::string> tool_lines(std::find(lines.begin(), lines.end(), "Started encoder: enc") + 1,
                                              lines.end());
    EXPECT_THAT(tool_lines, ElementsAre("enc: size=       1kB time=00:00:00.10 bitrate=N/A speed=N/A",
                                        "enc: Server returned 404 Not Found", "enc: caf\xc3\xa9 !",
                                        "enc: exited with code 3"));
    // An encoder that ended by itself reads "Disconnected", its last bitrate gone, and the
    // list is told.
    EXPECT_TRUE(eventually([&] { return manager().get_encoder_status(0) == EncoderStatus{"Disconnected", std::nullopt}; }));
    manager().stop();
}

// A tool that ends at once (a refused connection, a bad argument) may be seen ending by its
// reader before the launch has finished: the launch is held right after the reader starts until
// the reader has reported the end, and the encoder must still read disconnected afterwards.
TEST_F(EncoderManagerTest, AToolThatEndsBeforeItsLaunchIsDoneReadsDisconnected) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;
    FakeBehaviour refused;
    refused.mode = "exit";
    refused.exit_code = 1;
    refused.error_output = "Connection refused\n";
    auto encoder = test::fake_local_encoder(out.path(), "enc", refused);
    bool held = false;
    EncoderManagerTestSeam::after_reader_started(manager(), [&] {
        held = eventually([&] { return log_.contains("enc: exited with code 1"); });
    });

    manager().start(device(), {encoder});
    ASSERT_TRUE(manager().is_running());
    ASSERT_TRUE(held) << log_.joined();
    EXPECT_TRUE(eventually([&] { return state(0) == "Disconnected"; })) << state(0);
    // Told in the right order: started first, then the end.
    const auto lines = log_.lines();
    const auto started = std::find(lines.begin(), lines.end(), "Started encoder: enc");
    const auto ended = std::find(lines.begin(), lines.end(), "enc: exited with code 1");
    EXPECT_LT(started, ended);

    // A retick (the GUI thread's own launch of one encoder) is held the same way.
    manager().set_encoder_enabled(0, false);
    const auto before = log_.lines().size();
    EncoderManagerTestSeam::after_reader_started(manager(), [&] {
        held = eventually([&] {
            const auto now = log_.lines();
            return std::count(now.begin() + static_cast<std::ptrdiff_t>(before), now.end(),
                              std::string("enc: exited with code 1")) == 1;
        });
    });
    manager().set_encoder_enabled(0, true);
    ASSERT_TRUE(held) << log_.joined();
    EXPECT_TRUE(eventually([&] { return state(0) == "Disconnected"; })) << state(0);
    manager().stop();
}

// A tool that ends but leaves a child of its own holding its error output: its exit, not the
// end of that output, is what counts.
TEST_F(EncoderManagerTest, AToolThatEndsLeavingAChildBehindReadsDisconnected) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;
    FakeBehaviour leaving;
    leaving.mode = "exit-leaving-child";
    leaving.exit_code = 1;
    leaving.error_output = "Server returned 404 Not Found\n";
    auto encoder = test::fake_local_encoder(out.path(), "enc", leaving);
    manager().start(device(), {encoder, test::fake_local_encoder(out.path(), "other")});
    ASSERT_TRUE(manager().is_running());

    EXPECT_TRUE(eventually([&] { return log_.contains("enc: exited with code 1"); })) << log_.joined();
    EXPECT_TRUE(log_.contains("enc: Server returned 404 Not Found"));
    EXPECT_TRUE(eventually([&] { return manager().get_encoder_status(0) == EncoderStatus{"Disconnected", std::nullopt}; }));
    EXPECT_EQ(state(1), "Connected");

    const std::string child = test::read_file(std::filesystem::path(encoder->output_dir) / "child_pid");
    EXPECT_TRUE(test::is_alive(std::stoi(child))) << "the leftover child should still hold the output";
    ::kill(std::stoi(child), SIGKILL);
    manager().stop();
}

TEST_F(EncoderManagerTest, AStalledOrKilledEncoderCostsTheOthersNothing) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;
    FakeBehaviour stalled_behaviour;
    stalled_behaviour.mode = "no-read";
    auto healthy = test::fake_local_encoder(out.path(), "healthy");
    auto stalled = test::fake_local_encoder(out.path(), "stalled", stalled_behaviour);
    auto doomed = test::fake_local_encoder(out.path(), "doomed");
    manager().start(device(), {healthy, stalled, doomed});
    ASSERT_TRUE(manager().is_running());

    // The stalled one fills its pipe and backlog (64 blocks) and then loses blocks, while the
    // others still take in every block: with one shared writer they would all have stopped.
    ASSERT_TRUE(eventually([&] { return manager().get_feed_stats(1)->dropped > 0; }));
    ASSERT_TRUE(eventually([&] { return written(manager(), 0) > 400; }));

    const auto doomed_pid = test::fake_pid(*doomed);
    ASSERT_TRUE(doomed_pid.has_value());
    ::kill(*doomed_pid, SIGKILL);
    ASSERT_TRUE(eventually([&] { return log_.contains("doomed: exited with code -9"); }));
    const std::uint64_t before = written(manager(), 0);
    ASSERT_TRUE(eventually([&] { return written(manager(), 0) > before + 100; }));

    const FeedStats healthy_stats = *manager().get_feed_stats(0);
    EXPECT_EQ(healthy_stats.dropped, 0u);
    EXPECT_LE(healthy_stats.offered - healthy_stats.written, EncoderProcess::BACKLOG_BLOCKS);
    const FeedStats stalled_stats = *manager().get_feed_stats(1);
    EXPECT_EQ(stalled_stats.offered - stalled_stats.written - stalled_stats.dropped, EncoderProcess::BACKLOG_BLOCKS);
    EXPECT_TRUE(eventually([&] { return state(2) == "Disconnected"; }));  // ended by itself
    EXPECT_EQ(state(0), "Connected");

    manager().stop();
    EXPECT_FALSE(manager().is_running());
}

TEST_F(EncoderManagerTest, EncoderIgnoringTerminateIsKilledOnDisconnect) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;
    FakeBehaviour stubborn;
    stubborn.mode = "ignore-term";
    auto encoder = test::fake_local_encoder(out.path(), "stubborn", stubborn);
    manager().start(device(), {encoder});
    const auto pid = test::fake_pid(*encoder);
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(eventually([&] { return written(manager(), 0) > 10; }));
    manager().stop();  // waits 3 s for it, then kills it
    EXPECT_TRUE(log_.contains("All encoders stopped."));
    EXPECT_TRUE(eventually([&] { return !test::is_alive(*pid); })) << "still running after the disconnect";
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(log_.any_containing("exited with code"));
}

TEST_F(EncoderManagerTest, UntickRemoveAndRetickWhileConnected) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;
    FakeBehaviour reporting;
    reporting.late_error_output = repeated("size=  24kB time=00:00:01.48 bitrate= 96.5kbits/s speed=1x    \r", 2048);
    auto a = test::fake_local_encoder(out.path(), "a");
    auto b = test::fake_local_encoder(out.path(), "b");
    auto c = test::fake_local_encoder(out.path(), "c", reporting);
    manager().start(device(), {a, b, c});
    ASSERT_EQ(state(1), "Connected");
    const auto c_pid = test::fake_pid(*c);
    ASSERT_TRUE(c_pid.has_value());

    // Untick b: its process ends, and its reader reports the exit (it was not a disconnect).
    const int before = signals_;
    manager().set_encoder_enabled(1, false);
    EXPECT_FALSE(b->enabled);
    EXPECT_EQ(state(1), "Disabled");
    EXPECT_GT(signals_, before);
    EXPECT_TRUE(log_.contains("Stopped encoder: b"));
    // (The tool sees the end of its input and the terminate request; which one ends it varies.)
    EXPECT_TRUE(eventually([&] { return log_.any_containing("b: exited with code "); })) << log_.joined();
    EXPECT_FALSE(manager().get_feed_stats(1).has_value());

    // Unticking again: no process, status "Disabled", no log line.
    const std::size_t lines = log_.lines().size();
    manager().set_encoder_enabled(1, false);
    EXPECT_EQ(state(1), "Disabled");
    EXPECT_EQ(log_.lines().size(), lines);

    // Re-tick: a new process, fed from then on.
    manager().set_encoder_enabled(1, true);
    EXPECT_EQ(state(1), "Connected");
    EXPECT_EQ(log_.count("Started encoder: b"), 2u);
    ASSERT_TRUE(eventually([&] { return written(manager(), 1) > 10; }));

    // Ticking one whose process runs: nothing at all, not even a signal.
    const int signals_before = signals_;
    a->name = "renamed a";  // waits for its next start
    manager().set_encoder_enabled(0, true);
    EXPECT_EQ(signals_, signals_before);

    // The same device again: only the capture restarts; the processes keep going.
    const std::uint64_t a_before = written(manager(), 0);
    manager().set_mic(device());
    ASSERT_TRUE(eventually([&] { return written(manager(), 0) > a_before + 50; }));

    // Remove b (index 1 of 3): c moves to index 1 in both maps.
    manager().remove_encoder(1);
    EXPECT_EQ(log_.count("Stopped encoder: b"), 2u);
    EXPECT_EQ(state(1), "Connected");
    EXPECT_EQ(manager().get_encoder_status(2), EncoderStatus{});
    test::release_late_output(*c);
    ASSERT_TRUE(eventually([&] { return manager().get_encoder_status(1).bitrate.has_value(); }));
    EXPECT_EQ(manager().get_encoder_status(1), (EncoderStatus{"Connected", 96.5}));
    // Unticking index 1 now stops c, the process renumbered into that place.
    manager().set_encoder_enabled(1, false);
    EXPECT_TRUE(log_.contains("Stopped encoder: c"));
    EXPECT_TRUE(eventually([&] { return !test::is_alive(*c_pid); }));

    // An added encoder is started only when it is enabled.
    auto d = test::fake_local_encoder(out.path(), "d");
    d->enabled = false;
    manager().add_encoder(d);
    EXPECT_EQ(state(2), "Disabled");
    EXPECT_FALSE(log_.contains("Started encoder: d"));
    auto e = test::fake_local_encoder(out.path(), "e");
    manager().add_encoder(e);
    EXPECT_EQ(state(3), "Connected");
    EXPECT_TRUE(log_.contains("Started encoder: e"));

    manager().remove_encoder(7);  // out of range: nothing
    manager().stop();
    for (int index = 0; index < 4; ++index) EXPECT_EQ(state(index), "Disconnected");

    // Ticking while not connected: status and signal only.
    const int stopped_signals = signals_;
    manager().set_encoder_enabled(2, true);
    EXPECT_EQ(state(2), "Disconnected");
    EXPECT_EQ(signals_, stopped_signals + 1);
    EXPECT_FALSE(log_.contains("Started encoder: d"));
}

// A record whose file name cannot be filled gets its own line and stays disconnected; the
// others start. Only when nothing started does its error end the connect, leaving nothing
// running.
TEST_F(EncoderManagerTest, LaunchErrorStopsOnlyItsRecordUnlessNothingStarted) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;
    auto a = test::fake_local_encoder(out.path(), "a");
    auto b = test::fake_local_encoder(out.path(), "b");
    auto bad = test::fake_local_encoder(out.path(), "bad");
    bad->filename_pattern = "{nope}";
    const std::string line = "bad: file-name pattern uses the unknown token {nope}; use {ts}, {name}, {seq}, {format}, "
                             "{sr} or {ch}";
    manager().start(device(), {a, bad, b});
    EXPECT_TRUE(manager().is_running());
    EXPECT_EQ(state(0), "Connected");
    EXPECT_EQ(state(1), "Disconnected");
    EXPECT_EQ(state(2), "Connected");
    EXPECT_EQ(log_.count(line), 1u) << log_.joined();
    EXPECT_TRUE(eventually([&] { return written(manager(), 0) > 10 && written(manager(), 2) > 10; }));
    manager().stop();

    log_.clear();
    a->enabled = false;
    EXPECT_ANY_THROW(manager().start(device(), {a, bad}));
    EXPECT_FALSE(manager().is_running());
    for (int index = 0; index < 2; ++index) EXPECT_EQ(state(index), "Disconnected");
    EXPECT_EQ(log_.count(line), 1u) << log_.joined();
    EXPECT_TRUE(log_.contains("All encoders stopped."));
    EXPECT_TRUE(eventually([&] { return test::live_child_pids() == std::vector<int>{pulse_->pid()}; }))
        << "an encoder process outlived the failed connect";

    // The next connect works as usual.
    a->enabled = true;
    manager().start(device(), {a});
    EXPECT_TRUE(manager().is_running());
    ASSERT_TRUE(eventually([&] { return written(manager(), 0) > 10; }));
    manager().stop();
}

// A tool file that is there but cannot be run is named, with the reason, once per encoder,
// and the other encoders are still tried.
TEST_F(EncoderManagerTest, UnstartableToolIsNamedForEachEncoder) {
    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path& tool);
        const char* reason;
    };
    const Case cases[] = {
        {"not executable",
         [](const std::filesystem::path& tool) {
             test::write_file(tool, "#!/bin/sh\ncat >/dev/null\n");
             std::filesystem::permissions(tool, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
         },
         "Permission denied"},
        {"a folder", [](const std::filesystem::path& tool) { std::filesystem::create_directories(tool); },
         "Permission denied"},
        {"not a program",
         [](const std::filesystem::path& tool) {
             test::write_file(tool, "these bytes are not a program\n");
             std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
         },
         "Exec format error"},
    };
    test::TempDir out;
    auto a = test::fake_local_encoder(out.path(), "a");
    auto b = test::fake_local_encoder(out.path(), "b");
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        std::filesystem::remove_all(tool_path());
        std::filesystem::create_directories(tool_path().parent_path());
        entry.make(tool_path());
        LogLines case_log;
        manager_ = std::make_unique<EncoderManager>(case_log.fn());
        manager().start(device(), {a, b});
        ASSERT_TRUE(manager().is_running());
        std::vector<std::string> lines = case_log.lines();
        std::erase_if(lines, [](const std::string& line) { return line.rfind("Capturing from ", 0) == 0; });
        EXPECT_THAT(lines,
                    ElementsAre("a: cannot start the encoder tool " + tool_path().string() + ": " + entry.reason,
                                "b: cannot start the encoder tool " + tool_path().string() + ": " + entry.reason,
                                "No enabled encoders started."));
        EXPECT_EQ(state(0), "Disconnected");
        EXPECT_EQ(state(1), "Disconnected");
        manager().stop();
        manager_.reset();  // before the log it writes to
    }
    manager_ = std::make_unique<EncoderManager>(log_.fn(), [this] { ++signals_; });

    // Ticked while connected: the record stays ticked and its status says it is not connected,
    // so the list's tick and row agree; the next tick with a working tool starts it.
    std::filesystem::remove_all(tool_path());
    test::install_fake_encoder(tool_path());
    b->enabled = false;
    manager().start(device(), {a, b});
    ASSERT_EQ(state(0), "Connected");
    ASSERT_EQ(state(1), "Disabled");
    // a's shell must have read its script before the tool file is swapped for a folder, or it
    // reads the folder as an empty script and ends at once.
    ASSERT_TRUE(test::fake_pid(*a));
    std::filesystem::remove_all(tool_path());
    std::filesystem::create_directories(tool_path());
    const int signals_before = signals_;
    manager().set_encoder_enabled(1, true);
    EXPECT_TRUE(b->enabled);
    EXPECT_EQ(state(1), "Disconnected");
    EXPECT_GT(signals_, signals_before);
    EXPECT_TRUE(log_.contains("b: cannot start the encoder tool " + tool_path().string() + ": Permission denied"));
    std::filesystem::remove_all(tool_path());
    test::install_fake_encoder(tool_path());
    manager().set_encoder_enabled(1, true);
    EXPECT_EQ(state(1), "Connected");

    // A start that fails with an error (a pattern that cannot be filled) still leaves the tick
    // and the status agreeing before the error goes up.
    manager().set_encoder_enabled(1, false);
    b->filename_pattern = "{nope}";
    EXPECT_ANY_THROW(manager().set_encoder_enabled(1, true));
    EXPECT_TRUE(b->enabled);
    EXPECT_EQ(state(1), "Disconnected");
    EXPECT_EQ(state(0), "Connected");
    manager().stop();
}

TEST_F(EncoderManagerTest, MissingToolStopsTheLaunchButNotTheConnection) {
    test::install_unstartable_encoder(tool_path());
    test::TempDir out;
    auto a = test::fake_local_encoder(out.path(), "a");
    auto b = test::fake_local_encoder(out.path(), "b");
    manager().start(device(), {a, b});
    EXPECT_EQ(log_.count("Dependencies binary not found."), 1u);  // b is not tried
    EXPECT_TRUE(manager().is_running());
    EXPECT_TRUE(log_.contains("No enabled encoders started."));
    EXPECT_EQ(state(0), "Disconnected");

    manager().set_encoder_enabled(1, false);
    manager().set_encoder_enabled(1, true);
    EXPECT_EQ(log_.count("Dependencies binary not found."), 2u);
    EXPECT_EQ(state(1), "Disconnected");

    std::filesystem::remove(tool_path());
    const test::ScopedEnv no_system_tool("PATH", tool_path().parent_path().string());
    manager().set_encoder_enabled(0, true);
    EXPECT_TRUE(log_.contains("Dependencies are missing; please install them from the app prompt."));
    EXPECT_EQ(state(0), "Disconnected");
    manager().stop();
}

}  // namespace
}  // namespace quillmere
