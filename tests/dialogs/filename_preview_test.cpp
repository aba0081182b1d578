/*
 * Checks that build_local_preview turns a local encoder's settings and one fixed moment into the
 * path a recording would get. The parameterized cases each copy a PreviewCase's format, name,
 * pattern and timestamp format into a baseline EncoderConfig, then compare the result with the
 * expected name joined to a folder. Further tests show that the preview neither reads nor creates
 * the output folder, that it matches build_output_path on patterns where the two cannot differ,
 * and that it throws one of three error types for what it cannot fill.
 */
#include "dialogs/filename_preview.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/encoder_formats.h"
#include "engine/recording_names.h"
#include "tests/dialogs/case_names.h"
#include "tests/dialogs/case_names.h"
#include "tests/support/temp_dir.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// A fixed moment keeps {ts} predictable: with the default format YYYY-MM-DD_HH-mm-ss it fills as
// 2031-05-01_13-02-03.
const LocalDateTime MAY_DAY{2031, 5, 1, 13, 2, 3};

// The baseline is an MP3 encoder at CBR 128 kbps, and output_dir is empty unless a folder is
// given.
EncoderConfig studio(const std::string& folder = "") {
    EncoderConfig encoder;
    encoder.name = "Studio";
    encoder.encoder_type = "local";
    encoder.format = "mp3";
    encoder.bitrate_mode = "CBR";
    encoder.bitrate_kbps = 128;
    encoder.output_dir = folder;
    return encoder;
}

// Joins through std::filesystem so the expected path uses the same separator as the code under
// test.
std::string in_folder(const std::string& folder, const std::string& name) {
    return (fs::path(folder) / name).string();
}

// The what field labels a case in failure output, and expected_name is the file name alone,
// without its folder.
struct PreviewCase {
    const char* what;
    std::string format;
    std::string name;
    std::string pattern;
    std::string timestamp_format;
    std::string expected_name;
};

// Shown in test names and failures instead of the raw bytes.
void PrintTo(const PreviewCase& c, std::ostream* out) {
    *out << c.what;
}

class LocalPreview : public testing::TestWithParam<PreviewCase> {};

TEST_P(LocalPreview, FillsTheRecordingNameTokens) {
    const PreviewCase& c = GetParam();
    EncoderConfig encoder = studio();
    encoder.format = c.format;
    encoder.name = c.name;
    encoder.filename_pattern = c.pattern;
    encoder.timestamp_format = c.timestamp_format;
    // With an empty output_dir, the preview is expected under the literal folder "<folder>".
    EXPECT_EQ(build_local_preview(encoder, MAY_DAY), in_folder("<folder>", c.expected_name)) << c.what;
}

// Some rows test edge cases. "mp3 " with its trailing space is not a known format, so it falls
// back to dat. The doubled braces in {{name}} give a literal {name}. A slash inside a value
// becomes _, while a slash in the pattern is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalPreview,
    testing::Values(
        PreviewCase{"defaults", "mp3", "Studio", "{ts}_{name}", "YYYY-MM-DD_HH-mm-ss", "2031-05-01_13-02-03_Studio.mp3"},
        PreviewCase{"empty pattern and name fall back", "mp3", "", "", "", "2031-05-01_13-02-03_encoder.mp3"},
        PreviewCase{"seq is always 001", "mp3", "Studio", "{name}_{seq}", "", "Studio_001.mp3"},
        PreviewCase{"unknown format shows dat", "mp3 ", "Studio", "{name}_{format}", "", "Studio_dat.dat"},
        PreviewCase{"opus records ogg", "ogg-opus", "Studio", "{name}_{format}", "", "Studio_ogg.ogg"},
        PreviewCase{"own extension in any case", "mp3", "Studio", "{name}.MP3", "", "Studio.MP3"},
        PreviewCase{"someone else's extension", "wav", "Studio", "{name}.MP3", "", "Studio.MP3.wav"},
        PreviewCase{"rate and channels", "flac", "Studio", "{name}-{sr}-{ch}", "", "Studio-44100-2.flac"},
        PreviewCase{"doubled braces", "mp3", "Studio", "{{name}}_{name}", "", "{name}_Studio.mp3"},
        PreviewCase{"token text inside a value stays", "mp3", "A{seq}", "{name}", "", "A{seq}.mp3"},
        PreviewCase{"separator in a name becomes _", "mp3", "../live/a", "{name}", "", ".._live_a.mp3"},
        PreviewCase{"separator in the pattern is a sub-folder", "mp3", "Studio", "live/{name}", "", "live/Studio.mp3"},
        PreviewCase{"own timestamp format", "aac", "Studio", "{ts}", "YYYYMMDD-HHmmss", "20310501-130203.aac"}),
    test::case_name<PreviewCase>);

// Both candidate names already exist on disk, yet the preview still gives _001 and the plain name,
// so it does not number around existing files.
TEST(LocalPreviewDisk, NeverLooksAtTheFolder) {
    test::TempDir dir;
    test::write_file(dir / "Studio_001.mp3");
    test::write_file(dir / "Studio.mp3");
    EncoderConfig encoder = studio(dir.path().string());
    encoder.filename_pattern = "{name}_{seq}";
    EXPECT_EQ(build_local_preview(encoder, MAY_DAY), in_folder(dir.path().string(), "Studio_001.mp3"));
    encoder.filename_pattern = "{name}";
    EXPECT_EQ(build_local_preview(encoder, MAY_DAY), in_folder(dir.path().string(), "Studio.mp3"));

    encoder.output_dir = (dir / "missing").string();
    EXPECT_EQ(build_local_preview(encoder, MAY_DAY), in_folder((dir / "missing").string(), "Studio.mp3"));
    // The preview of a missing folder must not create that folder.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(LocalPreviewDisk, AgreesWithTheRealRecordingNameWhereNothingDiffers) {
    test::TempDir dir;
    EncoderConfig encoder = studio(dir.path().string());
    for (const char* pattern : {"{ts}_{name}", "{name}-{sr}-{ch}.{format}", "{{x}}{name}.MP3"}) {
        encoder.filename_pattern = pattern;
        // The lambda ignores every string it is given, so only the two returned paths are
        // compared.
        EXPECT_EQ(build_local_preview(encoder, MAY_DAY), build_output_path(encoder, MAY_DAY, [](const std::string&) {}))
            << pattern;
    }
}

TEST(LocalPreviewFailure, UnfillablePatternOrTimestampFormatThrows) {
    EncoderConfig encoder = studio();
    // Each of these patterns is unbalanced, empty, an unknown token, or a token with a format
    // spec.
    for (const char* pattern : {"{ts", "{bogus}", "{}", "{0}", "a}b", "{sr:05}"}) {
        encoder.filename_pattern = pattern;
        EXPECT_THROW(build_local_preview(encoder, MAY_DAY), FilenamePatternError) << pattern;
    }
    // A parent step or an absolute path would put the file outside output_dir.
    for (const char* pattern : {"../x_{name}", "/tmp/{name}", "a/../../{name}"}) {
        encoder.filename_pattern = pattern;
        EXPECT_THROW(build_local_preview(encoder, MAY_DAY), RecordingOutsideFolderError) << pattern;
    }
    encoder.filename_pattern = "{name}";  // no {ts}: the timestamp format is still checked
    encoder.timestamp_format = "YYYY%Q";
    EXPECT_THROW(build_local_preview(encoder, MAY_DAY), TimestampFormatError);
}

}  // namespace
}  // namespace quillmere
