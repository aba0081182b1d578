// The built program as a user runs it: settings written by hand, the sine microphone, a real
// Icecast and FFmpeg, keys only, the window closed with the close button's message.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/program_session.h"
#include "tests/support/audio_files.h"
#include "tests/support/icecast_fixture.h"

namespace quillmere::test {
namespace {

constexpr const char* MOUNT = "/e2e.ogg";

// A remote Ogg Opus stream (16 members) and a local FLAC recording (12 members), both ticked.
nlohmann::ordered_json encoders(int port, const std::string& token, const std::filesystem::path& recordings) {
    nlohmann::ordered_json remote = {
        {"name", "Stream"},        {"enabled", true},       {"encoder_type", "remote"},
        {"format", "ogg-opus"},    {"bitrate_mode", "CBR"}, {"sample_rate", 48000},
        {"channels", 2},           {"bitrate_kbps", 96},    {"server", "127.0.0.1"},
        {"port", port},            {"mount", MOUNT},        {"user", "source"},
        {"password_enc", token},   {"stream_title", "End to end"}, {"stream_genre", "Test"},
        {"stream_url", "https://example.org/e2e"}};
    nlohmann::ordered_json local = {
        {"name", "Archive"},          {"enabled", true},        {"encoder_type", "local"},
        {"format", "flac"},           {"bitrate_mode", "CBR"},  {"sample_rate", 48000},
        {"channels", 2},              {"bitrate_kbps", 128},    {"output_dir", recordings.string()},
        {"filename_pattern", "{name}"}, {"timestamp_format", "YYYY-MM-DD_HH-mm-ss"}, {"overwrite_existing", false}};
    return nlohmann::ordered_json::array({remote, local});
}

std::uintmax_t size_or_zero(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

TEST(WholeProgram, StreamsAndRecordsTheMicrophoneDrivenByKeysAndEndsCleanlyWhenClosed) {
    DesktopSession session;
    IcecastServer icecast;
    const std::string password = IcecastServer::SOURCE_PASSWORD;
    const auto recordings = session.scratch() / "recordings";
    std::filesystem::create_directories(recordings);

    session.write_settings(encoders(icecast.port(), session.store_password(password), recordings));

    RunningProgram program(session);
    program.window_id();
    // No window manager, so nothing gives the window the keyboard focus: a click into the log
    // does, as a window manager would put it on a control. (With no control focused GTK would
    // take Alt+C as the Connect button's access key and press it.)
    program.click("text", "Log");
    program.press("alt+c");
    program.press("space");

    if (!wait_outside([&] { return icecast.has_mount(MOUNT); }, std::chrono::seconds(20))) {
        program.screenshot(std::filesystem::current_path() / "quillmere-not-connected.png");
        FAIL() << "no stream reached Icecast; see quillmere-not-connected.png; the program printed:\n"
               << program.output();
    }
    const auto heard = session.scratch() / "heard.ogg";
    ASSERT_GT(icecast.record(MOUNT, std::chrono::seconds(4), heard), 0u);
    EXPECT_GT(tone_share(decode_mono(heard)), 0.9) << "the listener does not hear the 1 kHz tone";

    program.screenshot(std::filesystem::current_path() / "quillmere-connected.png");

    // Disconnect with the same key (the focus is still on the Connect toggle): the recording is
    // finished and the stream leaves Icecast.
    program.press("space");
    EXPECT_TRUE(wait_outside([&] { return !icecast.has_mount(MOUNT); }, std::chrono::seconds(10)));
    // The one file in the folder: the name pattern, the format's extension.
    std::filesystem::path recording;
    EXPECT_TRUE(wait_outside(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(recordings)) recording = entry.path();
            return !recording.empty() && size_or_zero(recording) > 0;
        },
        std::chrono::seconds(15)));
    EXPECT_EQ(recording.stem(), "Archive");
    const auto recorded = decode_mono(recording);
    EXPECT_GT(recorded.size(), static_cast<std::size_t>(DECODE_RATE)) << "less than a second recorded";
    EXPECT_GT(tone_share(recorded), 0.95);

    program.close_window();
    const auto exit_code = program.wait_for_exit(std::chrono::seconds(15));
    ASSERT_TRUE(exit_code.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*exit_code, 0);

    const std::string printed = program.output();
    EXPECT_EQ(printed.find(password), std::string::npos) << "the password was printed:\n" << printed;
    // The stored settings keep the password only as a token.
    EXPECT_EQ(read_file(session.per_user_folder() / "config.json").find(password), std::string::npos);
}

}  // namespace
}  // namespace quillmere::test
