// Recordings over files that already exist, with the real FFmpeg: the record's overwrite
// setting decides, and the tool is never left asking a question nobody can answer.
#include "engine/ffmpeg_backend.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dependencies.h"
#include "platform/process.h"
#include "tests/support/audio_files.h"
#include "tests/support/fake_encoder.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

constexpr int RATE = 48000;
constexpr int CHANNELS = 2;
constexpr double TAKE_SECONDS = 1.0;
const std::string EARLIER_TAKE = "an earlier take that must survive unless overwriting was asked for";

struct Outcome {
    std::optional<int> exit_code;
    std::string error_output;
};

// Runs the tool as the manager would, feeds it one take of tone and ends its input.
Outcome record_take(const std::vector<std::string>& command) {
    platform::ChildProcess tool(command);
    const std::vector<std::int16_t> pcm = test::sine_pcm(RATE, CHANNELS, TAKE_SECONDS);
    tool.write_input(pcm.data(), pcm.size() * sizeof(std::int16_t));
    tool.close_input();
    Outcome outcome;
    char buffer[1024];
    for (std::size_t count; (count = tool.read_error_full(buffer, sizeof buffer)) > 0;) {
        outcome.error_output.append(buffer, count);
    }
    outcome.exit_code = tool.wait_for(30s);
    return outcome;
}

double decoded_seconds(const std::filesystem::path& file) {
    return static_cast<double>(test::decode_mono(file).size()) / test::DECODE_RATE;
}

class RecordingOverExistingFile : public ::testing::TestWithParam<const char*> {
protected:
    RecordingOverExistingFile() { test::install_real_encoder(per_user_ffmpeg_path()); }

    EncoderConfig record(bool overwrite) const {
        EncoderConfig encoder{.name = "Desk", .encoder_type = "local", .format = GetParam(), .bitrate_mode = "CBR",
                              .bitrate_kbps = 128};
        encoder.sample_rate = RATE;
        encoder.output_dir = recordings_.path().string();
        encoder.filename_pattern = "{name}";
        encoder.overwrite_existing = overwrite;
        return encoder;
    }
    std::filesystem::path existing() const { return recordings_ / (std::string("Desk.") + GetParam()); }
    // The recording path as the tool is given it.
    std::string target() const { return "file:" + existing().string(); }
    std::vector<std::string> command(const EncoderConfig& encoder) {
        auto built = build_ffmpeg_command(encoder, RATE, CHANNELS, [this](const std::string& line) { log_.push_back(line); });
        EXPECT_TRUE(built.has_value());
        return built.value_or(std::vector<std::string>{});
    }

    test::TempDir appdata_{"quillmere-appdata"};
    test::ScopedEnv env_{"APPDATA", appdata_.path().string()};
    test::TempDir recordings_{"quillmere-recordings"};
    std::vector<std::string> log_;
};

TEST_P(RecordingOverExistingFile, OverwritingReplacesTheFileWithTheNewTake) {
    test::write_file(existing(), EARLIER_TAKE);
    const auto args = command(record(true));
    ASSERT_EQ(args.back(), target());

    const Outcome outcome = record_take(args);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.error_output;
    EXPECT_NEAR(decoded_seconds(existing()), TAKE_SECONDS, 0.05);
}

TEST_P(RecordingOverExistingFile, WithoutOverwritingTheTakeGoesToAFreeName) {
    test::write_file(existing(), EARLIER_TAKE);
    const auto args = command(record(false));
    ASSERT_NE(args.back(), target());

    const Outcome outcome = record_take(args);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.error_output;
    ASSERT_EQ(args.back().rfind("file:", 0), 0u);
    EXPECT_NEAR(decoded_seconds(args.back().substr(5)), TAKE_SECONDS, 0.05);
    EXPECT_EQ(test::read_file(existing()), EARLIER_TAKE);
}

// The free name was found, then something else took it before the tool started: the tool
// says so and ends at once instead of waiting for an answer, and the other file is kept.
TEST_P(RecordingOverExistingFile, ANameTakenAfterTheSearchFailsLoudly) {
    const auto args = command(record(false));
    ASSERT_EQ(args.back(), target());
    test::write_file(existing(), EARLIER_TAKE);

    const Outcome outcome = record_take(args);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.error_output.find("already exists"), std::string::npos) << outcome.error_output;
    EXPECT_EQ(test::read_file(existing()), EARLIER_TAKE);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingOverExistingFile, ::testing::Values("wav", "flac"));

}  // namespace
}  // namespace quillmere
