// Audio lost on the way while connected, against the real parts: an encoder tool that falls
// behind (real FFmpeg stopped and continued), a sound server that stops sending, and one that
// dies mid-stream while a stream goes to a real Icecast and a recording is made.
//
// Each test runs in a process of its own under ctest (the last one kills the sound server).
#include "engine/streamer.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/audio_files.h"
#include "tests/support/fake_encoder.h"
#include "tests/support/fake_encoder_harness.h"
#include "tests/support/gui_queue.h"
#include "tests/support/icecast_fixture.h"
#include "tests/support/real_encoders.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr double BYTES_PER_SECOND = 48000.0 * 2 * 2;  // the capture format of these tests

// Stops a process with SIGSTOP for as long as it lives, and lets it go on at the end whatever
// the test did meanwhile.
class Paused {
public:
    explicit Paused(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
    ~Paused() { resume(); }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
    void resume() {
        if (pid_ > 0) ::kill(std::exchange(pid_, -1), SIGCONT);
    }

private:
    pid_t pid_;
};

// The seconds a "no longer dropping audio; 1.23 s (...)" line gives.
double seconds_in(const std::string& line) {
    const std::size_t at = line.find("; ");
    return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + 2, nullptr);
}

using LostAudioTest = test::ManagerTest;

// A recording whose FFmpeg stops reading for a while: one line when its blocks start being
// dropped, one when that has ended with how much went, and the other recording loses nothing.
TEST_F(LostAudioTest, AnEncoderThatFallsBehindSaysWhenItDropsAudioAndHowMuch) {
    test::install_real_encoder(tool_path());
    test::TempDir out;
    const std::vector<EncoderConfigPtr> encoders = {test::local_encoder("steady", "flac", out.path()),
                                                    test::local_encoder("stalled", "flac", out.path())};
    manager().start(device(), encoders);
    ASSERT_TRUE(manager().is_running()) << log_.joined();
    ASSERT_TRUE(eventually([&] { return manager().blocks_captured() > 0; }));
    const auto pid = test::find_child_pid((out / "stalled.flac").string());
    ASSERT_TRUE(pid.has_value());

    {
        // Its pipe and backlog hold several seconds; then it loses blocks. A few seconds of
        // that, and it goes on.
        Paused paused(*pid);
        ASSERT_TRUE(eventually([&] { return log_.contains("stalled: cannot keep up, dropping audio"); }, 30s))
            << log_.joined();
        std::this_thread::sleep_for(3s);
    }
    ASSERT_TRUE(eventually([&] { return log_.any_containing("stalled: no longer dropping audio; "); }, 30s))
        << log_.joined();

    const FeedStats stalled = *manager().get_feed_stats(1);
    const FeedStats steady = *manager().get_feed_stats(0);
    EXPECT_GT(stalled.overflowed, 0u);
    EXPECT_EQ(steady.dropped, 0u);
    std::string end_line;
    for (const std::string& line : log_.lines()) {
        if (line.starts_with("stalled: no longer dropping audio; ")) end_line = line;
        const bool about_drops = line.find("dropping audio") != std::string::npos;
        EXPECT_TRUE(!about_drops || line.starts_with("stalled: ")) << line;
    }
    std::cout << "[ drops   ] " << end_line << "\n";
    EXPECT_EQ(log_.count("stalled: cannot keep up, dropping audio"), 1u) << log_.joined();
    EXPECT_NEAR(seconds_in(end_line), static_cast<double>(stalled.overflowed_bytes) / BYTES_PER_SECOND, 0.006)
        << end_line;
    EXPECT_NE(end_line.find("(" + std::to_string(stalled.overflowed) + " blocks) dropped"), std::string::npos)
        << end_line;

    manager().stop();
    // The hole is in the recording, and only there.
    const double steady_seconds = static_cast<double>(test::decode_mono(out / "steady.flac").size()) / test::DECODE_RATE;
    const double stalled_seconds =
        static_cast<double>(test::decode_mono(out / "stalled.flac").size()) / test::DECODE_RATE;
    EXPECT_NEAR(steady_seconds - stalled_seconds, seconds_in(end_line), 0.2);
}

// The sound server stops sending without closing anything (stopped, as a hung server or a
// stuck driver would be): once nothing has come for five seconds the device counts as lost,
// said once; the engine leaves ending the connection to its caller. The device's own slow
// start, at the connect and at a device switch, is no loss.
TEST_F(LostAudioTest, ADeviceThatSendsNothingForFiveSecondsIsReportedLostOnce) {
    test::install_fake_encoder(tool_path());
    test::TempDir out;
    std::mutex heard_lock;
    std::vector<std::string> heard;
    manager_ = std::make_unique<EncoderManager>(log_.fn(), StatusFn{}, [&](const std::string& line) {
        std::lock_guard lock(heard_lock);
        heard.push_back(line);
    });
    const auto lost_lines = [&] {
        std::lock_guard lock(heard_lock);
        return heard;
    };

    manager().start(device(), {test::fake_local_encoder(out.path(), "rec")});
    ASSERT_TRUE(manager().is_running()) << log_.joined();
    ASSERT_TRUE(eventually([&] { return manager().blocks_captured() > 0; }));
    manager().set_mic(device());
    const std::uint64_t switched_at = manager().blocks_captured();
    ASSERT_TRUE(eventually([&] { return manager().blocks_captured() > switched_at + 20; }));
    EXPECT_FALSE(manager().capture_lost());
    EXPECT_TRUE(lost_lines().empty());

    const std::string expected = "Input device lost: pulse_sine (nothing received for 5 s)";
    {
        Paused paused(pulse_->pid());
        ASSERT_TRUE(eventually([&] { return !lost_lines().empty(); }, 30s)) << log_.joined();
        std::this_thread::sleep_for(1s);  // time for a second report, if there were one
    }
    EXPECT_EQ(lost_lines(), std::vector<std::string>{expected});
    EXPECT_EQ(log_.count(expected), 1u) << log_.joined();
    EXPECT_TRUE(manager().capture_lost());
    EXPECT_TRUE(manager().is_running());

    manager().stop();
    EXPECT_FALSE(manager().is_running());
    manager().start(device(), {test::fake_local_encoder(out.path(), "again")});
    EXPECT_FALSE(manager().capture_lost()) << "a new connect starts afresh";
    manager().stop();
}

// The sound server dies while a stream goes to Icecast and a recording is made. One line names
// the device and what went wrong, the caller hears it once (queued, as the window queues it),
// and the disconnect it then makes finishes the recording so that it plays.
TEST_F(LostAudioTest, KillingTheSoundServerMidStreamEndsInADisconnectThatKeepsTheRecording) {
    test::install_real_encoder(tool_path());
    test::IcecastServer icecast;
    test::TempDir out;
    test::GuiQueue gui;
    std::vector<std::string> heard;
    manager_ = std::make_unique<EncoderManager>(log_.fn(), StatusFn{}, [&, run = gui.runner()](const std::string& line) {
        run([&, line] {
            heard.push_back(line);
            if (manager().is_running() && manager().capture_lost()) manager().stop();
        });
    });
    const std::vector<EncoderConfigPtr> encoders = {
        test::remote_encoder("Live", "mp3", icecast.port(), "/live", test::IcecastServer::SOURCE_PASSWORD),
        test::local_encoder("take", "mp3", out.path())};

    manager().start(device(), encoders);
    ASSERT_TRUE(manager().is_running()) << log_.joined();
    ASSERT_TRUE(eventually([&] { return manager().blocks_captured() > 0; }));
    ASSERT_TRUE(eventually([&] { return icecast.has_mount("/live"); })) << log_.joined();
    std::this_thread::sleep_for(3s);

    ::kill(pulse_->pid(), SIGKILL);
    ASSERT_TRUE(eventually([&] { return gui.waiting() > 0; }, 30s)) << log_.joined();
    gui.drain();

    ASSERT_EQ(heard.size(), 1u);
    const std::string& line = heard.front();
    EXPECT_TRUE(line.starts_with("Input device lost: pulse_sine (")) << line;
    EXPECT_EQ(log_.count(line), 1u) << log_.joined();
    std::cout << "[ lost    ] " << line << "\n";
    EXPECT_FALSE(manager().is_running());
    for (int index : {0, 1}) EXPECT_EQ(manager().get_encoder_status(index), EncoderStatus{}) << index;
    EXPECT_TRUE(log_.contains("All encoders stopped."));
    EXPECT_TRUE(eventually([&] { return !icecast.has_mount("/live"); }));

    const std::vector<std::int16_t> recorded = test::decode_mono(out / "take.mp3");
    EXPECT_GT(static_cast<double>(recorded.size()) / test::DECODE_RATE, 2.5);
    EXPECT_GT(test::tone_share(recorded), 0.9);
}

}  // namespace
}  // namespace quillmere
