// The built `quillmere` executable as a user runs it, on this test's private X server: it ends
// with 0 when its window is closed (writing nothing then), and with 1 and a report on standard
// error when it cannot start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "tests/support/audio_files.h"
#include "tests/support/gui_test_support.h"
#include "tests/support/pulse_fixture.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// The program with its standard error read to the end on a thread of its own.
struct RunningProgram {
    explicit RunningProgram(const std::string& executable) : process({executable}) {
        reader = std::thread([this] {
            char buffer[4096];
            for (std::size_t count; (count = process.read_error_full(buffer, sizeof buffer)) > 0;)
                error_output.append(buffer, count);
        });
    }
    ~RunningProgram() {
        process.kill();
        process.wait_for(10s);
        if (reader.joinable()) reader.join();
    }
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto code = process.wait_for(timeout);
        if (code && reader.joinable()) reader.join();
        return code;
    }

    platform::ChildProcess process;
    std::string error_output;
    std::thread reader;
};

// The X id of the window called `title`, once it is there (xdotool polls for it).
std::string wait_for_window(const std::string& title) {
    const std::string command = "timeout 20 xdotool search --sync --name '^" + title + "$' 2>/dev/null | head -1";
    std::string id;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, out) != nullptr) id = line;
        ::pclose(out);
    }
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

class ProgramRun : public testing::Test {
protected:
    TempDir appdata{"quillmere-program-run"};
    ScopedEnv appdata_env{"APPDATA", appdata.path().string()};
    std::filesystem::path config = appdata.path() / "Quillmere" / "config.json";
};

TEST_F(ProgramRun, ClosingTheWindowEndsTheProgramWithZeroAndWritesNothingThen) {
    RunningProgram program(QUILLMERE_EXECUTABLE);
    const std::string window = wait_for_window("Quillmere 0.1.3");
    ASSERT_FALSE(window.empty()) << program.error_output;
    // Start-up saved the settings (the first encoder was added); nothing more happens at exit.
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(config); }, 10s));
    std::this_thread::sleep_for(500ms);
    const std::string saved = read_file(config);
    const auto saved_time = std::filesystem::last_write_time(config);

    ASSERT_EQ(std::system((std::string(QUILLMERE_CLOSE_WINDOW) + " " + window).c_str()), 0);
    EXPECT_EQ(program.wait(20s), 0) << program.error_output;
    EXPECT_EQ(read_file(config), saved);
    EXPECT_EQ(std::filesystem::last_write_time(config), saved_time);
}

TEST_F(ProgramRun, ClosedWhileRecordingItEndsWithZeroAndTheRecordingIsFinished) {
    // Nothing is stopped at exit: the tool sees its input end with the program and finishes
    // the file, rather than being killed in the middle of it.
    const PulseFixture pulse;
    const TempDir recordings("quillmere-program-recordings");
    nlohmann::json take = {{"name", "Take"},        {"enabled", true},       {"encoder_type", "local"},
                           {"format", "flac"},      {"bitrate_mode", "CBR"}, {"sample_rate", 48000},
                           {"channels", 2},         {"output_dir", recordings.path().string()},
                           {"filename_pattern", "{name}"}};
    std::filesystem::create_directories(config.parent_path());
    write_file(config, nlohmann::json{{"input_device", PulseFixture::DEVICE_NAME}, {"encoders", {take}}}.dump());

    RunningProgram program(QUILLMERE_EXECUTABLE);
    const std::string window = wait_for_window("Quillmere 0.1.3");
    ASSERT_FALSE(window.empty()) << program.error_output;
    const std::string keys = "xdotool windowfocus --sync " + window + " sleep 0.3 key alt+c sleep 0.3 key space";
    ASSERT_EQ(std::system(keys.c_str()), 0);
    const std::filesystem::path file = recordings.path() / "Take.flac";
    // The device starts sounding about 1.8 s after it opens; then three seconds of tone.
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 20000; },
                           20s));
    std::this_thread::sleep_for(3s);

    ASSERT_EQ(std::system((std::string(QUILLMERE_CLOSE_WINDOW) + " " + window).c_str()), 0);
    EXPECT_EQ(program.wait(20s), 0) << program.error_output;
    std::vector<std::int16_t> recorded;
    ASSERT_TRUE(pump_until([&] { return (recorded = decode_mono(file)).size() > std::size_t{DECODE_RATE * 2}; }, 10s));
    EXPECT_GT(tone_share(recorded), 0.9);
}

TEST_F(ProgramRun, WithoutADisplayItSaysSoAndEndsWithOne) {
    const ScopedEnv no_display("DISPLAY", std::nullopt);
    RunningProgram program(QUILLMERE_EXECUTABLE);
    EXPECT_EQ(program.wait(20s), 1);
    EXPECT_THAT(program.error_output, HasSubstr("Cannot start the windowing toolkit"));
    EXPECT_FALSE(std::filesystem::exists(config)) << "nothing was made";
}

}  // namespace
}  // namespace quillmere::test
