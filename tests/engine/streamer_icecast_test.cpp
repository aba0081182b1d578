// One real connect: the PulseAudio sine through the capture into real FFmpeg processes that
// stream to a private Icecast server and record a file, with a listener who joins late.
#include "engine/streamer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/audio_files.h"
#include "tests/support/fake_encoder.h"
#include "tests/support/fake_encoder_harness.h"
#include "tests/support/icecast_fixture.h"
#include "tests/support/real_encoders.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using Clock = std::chrono::steady_clock;

using test::DECODE_RATE;
using test::tone_share;

using test::local_encoder;
using test::remote_encoder;

using RealEncodersTest = test::ManagerTest;

TEST_F(RealEncodersTest, OneConnectStreamsRecordsAndReportsEveryEncoder) {
    test::install_real_encoder(tool_path());
    test::IcecastServer icecast;
    test::TempDir out;
    const std::string wrong_password = "Wrong-Pass-4242";
    const std::string refused_password = "Refused-Pass-7777";
    const std::vector<EncoderConfigPtr> encoders = {
        remote_encoder("MP3 live", "mp3", icecast.port(), "/mp3", test::IcecastServer::SOURCE_PASSWORD),
        remote_encoder("Opus live", "ogg-opus", icecast.port(), "opus", test::IcecastServer::SOURCE_PASSWORD),
        remote_encoder("FLAC live", "flac", icecast.port(), "/flac", test::IcecastServer::SOURCE_PASSWORD),
        local_encoder("rec", "flac", out.path()),
        local_encoder("doomed", "mp3", out.path()),
        remote_encoder("Bad password", "mp3", icecast.port(), "/bad", wrong_password),
        remote_encoder("Refused", "mp3", test::free_loopback_port(), "/none", refused_password),
    };

    manager().start(device(), encoders);
    ASSERT_TRUE(manager().is_running()) << log_.joined();
    // The test device starts delivering a moment after it is opened (its pipeline fills
    // first); the connected time that the recording must match runs from its first block.
    ASSERT_TRUE(eventually([&] { return manager().blocks_captured() > 0; }));
    const auto connected_at = Clock::now();
    for (int index = 0; index < 7; ++index) EXPECT_EQ(state(index), "Connected");
    ASSERT_TRUE(eventually([&] { return icecast.has_mount("/mp3") && icecast.has_mount("/opus") && icecast.has_mount("/flac"); }))
        << log_.joined();

    // The two that cannot connect say why through FFmpeg's own lines, and exit.
    EXPECT_TRUE(eventually([&] { return log_.contains("Bad password: exited with code 1"); })) << log_.joined();
    EXPECT_TRUE(eventually([&] { return log_.contains("Refused: exited with code 1"); })) << log_.joined();
    EXPECT_TRUE(log_.any_containing("Bad password: ") && log_.any_containing("401")) << log_.joined();
    EXPECT_TRUE(log_.any_containing("Connection refused")) << log_.joined();

    // One recording killed mid-stream: its exit is logged, the others go on.
    const auto doomed_pid = test::find_child_pid((out / "doomed.mp3").string());
    ASSERT_TRUE(doomed_pid.has_value());
    ::kill(*doomed_pid, SIGKILL);
    EXPECT_TRUE(eventually([&] { return log_.contains("doomed: exited with code -9"); })) << log_.joined();

    // A listener joining a few seconds late gets a stream it can decode.
    std::this_thread::sleep_for(2s);
    std::vector<std::thread> listeners;
    for (const std::string mount : {"/mp3", "/opus", "/flac"}) {
        listeners.emplace_back([&, mount] { icecast.record(mount, 4s, out / ("heard_" + mount.substr(1))); });
    }
    for (std::thread& listener : listeners) listener.join();

    // Bitrates parsed from FFmpeg's real statistics. Its statistics are read 1024 bytes at a
    // time, and it writes a line only while it has input to work on, so this takes a while.
    for (int index : {0, 1, 2, 3}) {
        EXPECT_TRUE(eventually([&] { return manager().get_encoder_status(index).bitrate.has_value(); }, 60s))
            << encoders[static_cast<std::size_t>(index)]->name;
        EXPECT_EQ(state(index), "Connected");
        EXPECT_GT(manager().get_encoder_status(index).bitrate.value_or(0.0), 0.0);
    }
    EXPECT_EQ(state(4), "Disconnected");  // ended by itself
    EXPECT_EQ(state(5), "Disconnected");  // refused by the server

    // Every live encoder got every block.
    for (int index : {0, 1, 2, 3}) {
        const auto stats = manager().get_feed_stats(index);
        ASSERT_TRUE(stats.has_value());
        EXPECT_EQ(stats->dropped, 0u) << encoders[static_cast<std::size_t>(index)]->name;
    }
    const double delivered_seconds = static_cast<double>(manager().get_feed_stats(3)->bytes_written) / (48000.0 * 2 * 2);
    const auto disconnect_at = Clock::now();
    manager().stop();
    const double connected_seconds = std::chrono::duration<double>(disconnect_at - connected_at).count();

    for (const char* heard : {"heard_mp3", "heard_opus", "heard_flac"}) {
        EXPECT_GT(tone_share(test::decode_mono(out / heard)), 0.9) << heard;
    }
    const std::vector<std::int16_t> recorded = test::decode_mono(out / "rec.flac");
    EXPECT_GT(tone_share(recorded), 0.95);
    const double recorded_seconds = static_cast<double>(recorded.size()) / DECODE_RATE;
    // The recording holds all the sound the capture delivered (and was closed properly on the
    // disconnect), and that is the whole connected time: nothing went missing on the way.
    EXPECT_NEAR(recorded_seconds, delivered_seconds, delivered_seconds * 0.05)
        << "connected for " << connected_seconds << " s";
    EXPECT_NEAR(recorded_seconds, connected_seconds, connected_seconds * 0.05)
        << "delivered " << delivered_seconds << " s";

    for (const std::string& line : log_.lines()) {
        for (const std::string& password : {std::string(test::IcecastServer::SOURCE_PASSWORD), wrong_password,
                                            refused_password}) {
            EXPECT_EQ(line.find(password), std::string::npos) << "password in the log: " << line;
        }
    }
}

// The server goes away mid-stream. Each stream's FFmpeg fails and exits, and the list reads
// "Disconnected" for it at once instead of its last bitrate; the recording fed by the same
// capture goes on without a gap; a stream ticked again starts a new process.
TEST_F(RealEncodersTest, StreamsThatLoseTheServerReadDisconnectedWhileTheRecordingGoesOn) {
    test::install_real_encoder(tool_path());
    auto icecast = std::make_unique<test::IcecastServer>();
    test::TempDir out;
    const std::vector<EncoderConfigPtr> encoders = {
        remote_encoder("One", "mp3", icecast->port(), "/one", test::IcecastServer::SOURCE_PASSWORD),
        remote_encoder("Two", "ogg-vorbis", icecast->port(), "/two", test::IcecastServer::SOURCE_PASSWORD),
        remote_encoder("Three", "aac", icecast->port(), "/three", test::IcecastServer::SOURCE_PASSWORD),
        local_encoder("take", "flac", out.path()),
    };
    // What the list would show each time the status callback tells it to rebuild.
    std::mutex shown_lock;
    std::vector<EncoderStatus> shown;
    manager_ = std::make_unique<EncoderManager>(log_.fn(), [&] {
        std::vector<EncoderStatus> now;
        for (int index = 0; index < 4; ++index) now.push_back(manager_->get_encoder_status(index));
        std::lock_guard lock(shown_lock);
        shown = std::move(now);
    });
    const auto last_shown = [&] {
        std::lock_guard lock(shown_lock);
        return shown;
    };

    manager().start(device(), encoders);
    ASSERT_TRUE(manager().is_running()) << log_.joined();
    ASSERT_TRUE(eventually([&] { return manager().blocks_captured() > 0; }));
    const auto connected_at = Clock::now();
    for (int index : {0, 1, 2, 3}) {
        EXPECT_TRUE(eventually([&] { return manager().get_encoder_status(index).bitrate.has_value(); }, 60s))
            << encoders[static_cast<std::size_t>(index)]->name << "\n" << log_.joined();
    }

    icecast->kill_now();
    for (int index : {0, 1, 2}) {
        const std::string& name = encoders[static_cast<std::size_t>(index)]->name;
        EXPECT_TRUE(eventually([&] { return manager().get_encoder_status(index) == EncoderStatus{"Disconnected", std::nullopt}; }))
            << name << "\n" << log_.joined();
        EXPECT_TRUE(eventually([&] { return log_.contains(name + ": exited with code 1"); })) << log_.joined();
    }
    // The list was told: the last rebuild shows the three streams disconnected, the recording not.
    EXPECT_TRUE(eventually([&] {
        const auto statuses = last_shown();
        return statuses.size() == 4 && statuses[0].state == "Disconnected" && statuses[1].state == "Disconnected" &&
               statuses[2].state == "Disconnected" && statuses[3].state == "Connected";
    })) << log_.joined();
    EXPECT_EQ(state(3), "Connected");

    // A stream ticked again starts a new process, unticked first or not.
    auto second_server = std::make_unique<test::IcecastServer>();
    for (int index : {0, 1}) encoders[static_cast<std::size_t>(index)]->port = second_server->port();
    manager().set_encoder_enabled(0, false);
    EXPECT_EQ(state(0), "Disabled");
    manager().set_encoder_enabled(0, true);
    manager().set_encoder_enabled(1, true);
    EXPECT_EQ(state(0), "Connected");
    EXPECT_EQ(state(1), "Connected");
    EXPECT_EQ(log_.count("Started encoder: One"), 2u);
    EXPECT_EQ(log_.count("Started encoder: Two"), 2u);
    EXPECT_TRUE(eventually([&] { return second_server->has_mount("/one") && second_server->has_mount("/two"); }))
        << log_.joined();
    std::this_thread::sleep_for(2s);

    const FeedStats take = *manager().get_feed_stats(3);
    const auto disconnect_at = Clock::now();
    manager().stop();
    EXPECT_EQ(take.dropped, 0u);
    const double delivered_seconds = static_cast<double>(take.bytes_written) / (48000.0 * 2 * 2);
    const double connected_seconds = std::chrono::duration<double>(disconnect_at - connected_at).count();
    const std::vector<std::int16_t> recorded = test::decode_mono(out / "take.flac");
    const double recorded_seconds = static_cast<double>(recorded.size()) / DECODE_RATE;
    EXPECT_GT(tone_share(recorded), 0.95);
    EXPECT_NEAR(recorded_seconds, delivered_seconds, delivered_seconds * 0.02);
    EXPECT_NEAR(recorded_seconds, connected_seconds, connected_seconds * 0.05)
        << "delivered " << delivered_seconds << " s";
}

}  // namespace
}  // namespace quillmere
