// Where the real FFmpeg writes a recording when the settings hold hostile names, patterns
// and folders: always inside the chosen folder, or nowhere when the pattern leaves it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/dependencies.h"
#include "engine/ffmpeg_backend.h"
#include "engine/recording_names.h"
#include "tests/support/audio_files.h"
#include "tests/support/encoder_run.h"
#include "tests/support/fake_encoder.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Sets the current folder for the scope: relative output folders are taken from it.
class ScopedCurrentFolder {
public:
    // The constructor records the current folder before switching to the new one, and the
    // destructor switches back. Copying is deleted so that only one object restores the folder.
    explicit ScopedCurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedCurrentFolder() { fs::current_path(previous_); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    fs::path previous_;
};

class RecordingFolder : public ::testing::Test {
protected:
    // Members are built before this body runs, so APPDATA already points at the temporary appdata_
    // folder when per_user_ffmpeg_path() is called here.
    RecordingFolder() { test::install_real_encoder(per_user_ffmpeg_path()); }

    // Every file under the test's root folder, relative to it.
    std::set<std::string> files_under_root() const {
        std::set<std::string> files;
        // Folders are skipped, so the rec, -rec and pipe:1 folders made by the test never show up.
        // Only files the tool wrote are compared.
        for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
            if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root_.path()).string());
        }
        return files;
    }

    test::TempDir appdata_{"quillmere-appdata"};
    // Declared after appdata_ so that the folder exists before APPDATA is pointed at it. Members
    // are built in declaration order.
    test::ScopedEnv appdata_env_{"APPDATA", appdata_.path().string()};
    test::TempDir root_{"quillmere-recordings"};
};

TEST_F(RecordingFolder, TheRealToolWritesOnlyInsideTheChosenFolder) {
    struct Case {
        const char* what;
        std::string output_dir;  // relative ones are taken from the root folder
        std::string name;
        std::string pattern;
        std::string timestamp_format;
        std::optional<std::string> expected;  // relative to the root; none: refused
    };
    // A name or timestamp holding separators is kept inside the folder by turning those separators
    // into underscores. A pattern whose own text leaves the folder is refused with a throw.
    const std::vector<Case> cases = {
        {"name that climbs", "rec", "../../x", "{name}", "YYYY", "rec/.._.._x.mp3"},
        {"backslashes in the name", "rec", "a\\..\\..\\b", "{name}", "YYYY", "rec/a_.._.._b.mp3"},
        {"slashes in the timestamp", "rec", "Studio", "{ts}_{name}", "../..", "rec/.._.._Studio.mp3"},
        {"pattern that climbs", "rec", "Studio", "../x_{name}", "YYYY", std::nullopt},
        {"absolute pattern", "rec", "Studio", (root_ / "abs_{name}").string(), "YYYY", std::nullopt},
        {"pattern into a folder and back", "rec", "Studio", "sub/../{name}_inner", "YYYY", "rec/Studio_inner.mp3"},
        {"folder that looks like an option", "-rec", "Studio", "{name}", "YYYY", "-rec/Studio.mp3"},
        {"folder that looks like a protocol", "pipe:1", "Studio", "{name}", "YYYY", "pipe:1/Studio.mp3"},
    };
    // Each output folder has to exist before the build, since the engine refuses a folder that
    // does not exist.
    for (const char* folder : {"rec", "-rec", "pipe:1"}) fs::create_directory(root_ / folder);

    std::set<std::string> expected_files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EncoderConfig record{.name = c.name, .encoder_type = "local", .format = "mp3", .bitrate_mode = "CBR",
                             .bitrate_kbps = 64};
        record.sample_rate = test::RUN_SAMPLE_RATE;
        record.output_dir = c.output_dir;
        record.filename_pattern = c.pattern;
        record.timestamp_format = c.timestamp_format;
        std::vector<std::string> logged;
        std::optional<std::vector<std::string>> command;
        try {
            const ScopedCurrentFolder in_root(root_.path());
            command = build_ffmpeg_command(record, test::RUN_SAMPLE_RATE, test::RUN_CHANNELS,
                                           [&](const std::string& line) { logged.push_back(line); });
        } catch (const RecordingOutsideFolderError& error) {
            EXPECT_FALSE(c.expected.has_value()) << error.what();
            EXPECT_THAT(error.what(), ::testing::HasSubstr("outside the output folder"));
            continue;
        }
        ASSERT_TRUE(c.expected.has_value()) << "the recording was not refused";
        ASSERT_TRUE(command.has_value()) << ::testing::PrintToString(logged);
        // The output argument carries the "file:" prefix. This keeps "-rec" from being read as an
        // option and "pipe:1" from being read as a protocol.
        EXPECT_EQ(command->back(), "file:" + (root_ / *c.expected).string());

        int blocks = 0;
        // The counter lambda returns false on its first ten calls and true from the eleventh call
        // on.
        const test::EncoderRun run = test::run_encoder(*command, [&] { return ++blocks > 10; });
        EXPECT_EQ(run.exit_code, 0) << run.error_output;
        EXPECT_FALSE(test::decode_mono(root_ / *c.expected).empty()) << "a real recording at " << *c.expected;
        expected_files.insert(*c.expected);
    }
    // Comparing the whole file set also checks that the refused cases left no file anywhere under
    // the root.
    EXPECT_EQ(files_under_root(), expected_files) << "nothing written anywhere else";
}

}  // namespace
}  // namespace quillmere
