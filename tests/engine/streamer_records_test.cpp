// Records the program cannot honour, in a real connect: the PulseAudio sine through the
// capture into the real FFmpeg. A refused record gets its line and shapes nothing; the
// others record as if it were not there.
#include "engine/streamer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/audio_files.h"
#include "tests/support/fake_encoder.h"
#include "tests/support/fake_encoder_harness.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto TAKE_LENGTH = 2500ms;

EncoderConfigPtr recording(const std::string& name, const std::string& format, const fs::path& folder) {
    auto encoder = std::make_shared<EncoderConfig>(
        EncoderConfig{.name = name, .encoder_type = "local", .format = format, .bitrate_mode = "CBR",
                      .bitrate_kbps = 128});
    encoder->sample_rate = 48000;
    encoder->output_dir = folder.string();
    encoder->filename_pattern = "{name}";
    return encoder;
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The channel count in a WAV file's format chunk, which FFmpeg writes first.
int wav_channels(const fs::path& file) {
    const std::string bytes = test::read_file(file);
    if (bytes.size() < 24 || bytes.compare(12, 4, "fmt ") != 0) return 0;
    return static_cast<unsigned char>(bytes[22]) | (static_cast<unsigned char>(bytes[23]) << 8);
}

class RefusedRecords : public test::ManagerTest {
protected:
    void SetUp() override {
        test::ManagerTest::SetUp();
        test::install_real_encoder(tool_path());
    }

    // Connects `encoders`, records for TAKE_LENGTH and disconnects.
    void take(const std::vector<EncoderConfigPtr>& encoders) {
        manager().start(device(), encoders);
        ASSERT_TRUE(manager().is_running()) << log_.joined();
        record_while_sound_comes();
        manager().stop();
    }

    // The sine device takes a moment to deliver its first block; the take starts there.
    void record_while_sound_comes() {
        ASSERT_TRUE(test::eventually([&] { return manager().blocks_captured() > 0; }));
        std::this_thread::sleep_for(TAKE_LENGTH);
    }

    test::TempDir recordings_;
};

TEST_F(RefusedRecords, ValuesNoDialogOffersAreRefusedAndChangeNothingForTheOthers) {
    auto kept = recording("Take", "wav", recordings_.path());
    auto six = recording("Six", "wav", recordings_.path());
    six->channels = 6;
    six->enabled = false;
    auto huge = recording("Huge", "mp3", recordings_.path());
    huge->sample_rate = INT_MAX;

    manager().start(device(), {kept, six, huge});
    ASSERT_TRUE(manager().is_running()) << log_.joined();
    EXPECT_EQ(state(0), "Connected");
    EXPECT_EQ(state(1), "Disabled");
    EXPECT_EQ(state(2), "Disconnected");
    record_while_sound_comes();
    manager().stop();

    EXPECT_EQ(log_.count("Huge: not started: the sample rate 2147483647 is not one the encoder settings offer; "
                         "choose one there."),
              1u)
        << log_.joined();
    EXPECT_FALSE(log_.any_containing("Six")) << "an unticked record is not started, so it has nothing to say";
    ASSERT_EQ(files_in(recordings_.path()), std::vector<fs::path>{recordings_.path() / "Take.wav"});
    // Stereo as asked, and at the right speed: a capture opened with six channels would have
    // handed the tool three frames for each one it read, a third of the pitch.
    const fs::path file = recordings_.path() / "Take.wav";
    EXPECT_EQ(wav_channels(file), 2);
    const std::vector<std::int16_t> samples = test::decode_mono(file);
    EXPECT_GT(test::tone_share(samples), 0.9) << fs::file_size(file) << "\n" << log_.joined();
    EXPECT_GT(samples.size(), static_cast<std::size_t>(test::DECODE_RATE * 3 / 2));

    // Ticked while connected, it is refused the same way.
    log_.clear();
    manager().start(device(), {kept, six});
    manager().set_encoder_enabled(1, true);
    EXPECT_EQ(state(1), "Disconnected");
    EXPECT_TRUE(log_.contains("Six: not started: the channels 6 is not one the encoder settings offer; choose one "
                              "there."))
        << log_.joined();
    manager().stop();
}

TEST_F(RefusedRecords, TwoEncodersOfOneNameWriteTwoFiles) {
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwriting" : "not overwriting");
        const test::TempDir folder;
        auto first = recording("Studio", "mp3", folder.path());
        auto second = recording("Studio", "mp3", folder.path());
        for (const auto& encoder : {first, second}) {
            encoder->filename_pattern = "";  // the default, {ts}_{name}
            encoder->overwrite_existing = overwrite;
        }
        take({first, second});
        const std::vector<fs::path> files = files_in(folder.path());
        ASSERT_EQ(files.size(), 2u) << log_.joined();
        EXPECT_THAT(files[0].filename().string(), ::testing::EndsWith("_Studio.mp3"));
        EXPECT_THAT(files[1].filename().string(), ::testing::EndsWith("_Studio_001.mp3"));
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.filename().string());
            EXPECT_GT(test::tone_share(test::decode_mono(file)), 0.9);
        }
    }
}

TEST_F(RefusedRecords, ARecordingNeverFollowsALinkOutOfTheFolder) {
    const test::TempDir outside;
    const fs::path victim = outside.path() / "someone_elses.mp3";
    test::write_file(victim, "must survive");
    fs::create_symlink(victim, recordings_.path() / "Desk.mp3");
    auto desk = recording("Desk", "mp3", recordings_.path());
    desk->overwrite_existing = true;
    auto other = recording("Other", "mp3", recordings_.path());

    take({desk, other});
    EXPECT_TRUE(log_.contains("Desk: will not record over " + (recordings_.path() / "Desk.mp3").string() +
                              ": it is not a regular file (a link, a folder or a device)."))
        << log_.joined();
    EXPECT_FALSE(log_.contains("Started encoder: Desk"));
    EXPECT_EQ(test::read_file(victim), "must survive");
    EXPECT_TRUE(fs::is_symlink(recordings_.path() / "Desk.mp3"));
    EXPECT_GT(test::tone_share(test::decode_mono(recordings_.path() / "Other.mp3")), 0.9);
}

}  // namespace
}  // namespace quillmere
