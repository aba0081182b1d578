/*
 * Checks the format helpers by their results: format_timestamp filling a pattern from one fixed
 * moment, extension_for_format mapping format keys to file extensions, the label, key, sample-rate
 * and VBR tables agreeing with each other, and the defaults an EncoderConfig keeps when only its
 * first five fields are set. The timestamp tests share one moment, so each expected string can be
 * read straight off its fields.
 */
#include "engine/encoder_formats.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/encoder_config.h"

namespace quillmere {
namespace {

// Every field but the year is below ten, so each two-letter token must come out zero-padded: month
// 3 becomes "03" and second 9 becomes "09".
const LocalDateTime kMarchFifth{2031, 3, 5, 7, 8, 9};

struct TimestampCase {
    const char* pattern;
    const char* expected;
};

class FormatTimestamp : public ::testing::TestWithParam<TimestampCase> {};

// Each case formats its pattern against the same moment. The cases show that an empty pattern
// gives the same text as "YYYY-MM-DD_HH-mm-ss", that strftime-style conversions such as "%Y" and
// "%%" are filled as well, and that bytes outside ASCII pass through untouched.
TEST_P(FormatTimestamp, FillsTokens) {
    EXPECT_EQ(format_timestamp(GetParam().pattern, kMarchFifth), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatTimestamp,
    ::testing::Values(TimestampCase{"", "2031-03-05_07-08-09"},
                      TimestampCase{"YYYY-MM-DD_HH-mm-ss", "2031-03-05_07-08-09"},
                      TimestampCase{"YYYYMMDD-HHmmss", "20310305-070809"},
                      // Lower-case look-alikes and plain words are not tokens.
                      TimestampCase{"yyyy Date dd hh SS", "yyyy Date dd hh SS"},
                      // "MM" then "mm" run over each other's output: MMm -> %mm -> %%M.
                      TimestampCase{"MMm", "%M"},
                      TimestampCase{"100%%", "100%"},
                      TimestampCase{"%Y/%m", "2031/03"},
                      TimestampCase{"\xC3\xA9t\xC3\xA9 HH", "\xC3\xA9t\xC3\xA9 07"}));

// The three patterns hold a conversion outside the supported set, one of them a lone trailing '%',
// and each must throw. The try block then checks that the message names the conversion, here "%Z",
// rather than only saying that the pattern failed.
TEST(FormatTimestampErrors, UnsupportedConversionsAreNamed) {
    for (const char* pattern : {"%q", "YYYY %c", "HH%"}) {
        SCOPED_TRACE(pattern);
        EXPECT_THROW(format_timestamp(pattern, kMarchFifth), TimestampFormatError);
    }
    try {
        format_timestamp("DD %Z", kMarchFifth);
        FAIL() << "expected an error";
    } catch (const TimestampFormatError& error) {
        EXPECT_NE(std::string(error.what()).find("%Z"), std::string::npos) << error.what();
    }
}

// A year below 1000 is padded to four digits, so 987 gives "0987" and not "987".
TEST(FormatTimestampYears, KeepsFourDigits) {
    EXPECT_EQ(format_timestamp("YYYY", LocalDateTime{987, 1, 1, 0, 0, 0}), "0987");
}

// Only the exact lower-case keys map. Both Ogg keys give "ogg", while the bare "ogg", a display
// label, an upper-case key and the empty string give no extension at all.
TEST(ExtensionForFormat, KeysOnly) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"mp3", "mp3"},   {"aac", "aac"},         {"flac", "flac"}, {"ogg-vorbis", "ogg"},
        {"ogg-opus", "ogg"}, {"wav", "wav"},      {"ogg", std::nullopt}, {"OGG (Opus)", std::nullopt},
        {"MP3", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(extension_for_format(key), expected);
    }
}

// Equal sizes, plus every label-to-key pair mapping back to the same label, make the two maps
// exact inverses. The local label list ends with WAV. The remote list starts with AAC and holds no
// WAV, and every local label must be a known label.
TEST(FormatTables, LabelsAndKeysAgree) {
    EXPECT_EQ(FORMAT_KEY_TO_LABEL.at("ogg-vorbis"), "OGG (Vorbis)");
    EXPECT_EQ(FORMAT_KEY_TO_LABEL.at("wav"), "WAV");
    ASSERT_EQ(FORMAT_KEY_TO_LABEL.size(), FORMAT_LABEL_TO_KEY.size());
    for (const auto& [label, key] : FORMAT_LABEL_TO_KEY) EXPECT_EQ(FORMAT_KEY_TO_LABEL.at(key), label);

    EXPECT_EQ(std::count(FORMAT_LABELS_REMOTE.begin(), FORMAT_LABELS_REMOTE.end(), "WAV"), 0);
    EXPECT_EQ(FORMAT_LABELS_LOCAL.back(), "WAV");
    EXPECT_EQ(FORMAT_LABELS_REMOTE.front(), "AAC");
    for (const auto& label : FORMAT_LABELS_LOCAL) EXPECT_TRUE(FORMAT_LABEL_TO_KEY.contains(label)) << label;
}

// 11025 Hz appears only in the per-format lists for mp3 and aac and not in the shared
// SAMPLE_RATE_OPTIONS, while flac and wav use exactly the shared list. The sets fix which formats
// take a VBR quality, with ogg-opus outside that set, and they fix that the no-bitrate formats are
// exactly the lossless ones.
TEST(FormatTables, SampleRatesAndSets) {
    auto has = [](const std::vector<int>& rates, int rate) {
        return std::find(rates.begin(), rates.end(), rate) != rates.end();
    };
    EXPECT_FALSE(has(SAMPLE_RATE_OPTIONS, 11025));
    EXPECT_TRUE(has(FORMAT_SAMPLE_RATES.at("mp3"), 11025));
    EXPECT_TRUE(has(FORMAT_SAMPLE_RATES.at("aac"), 11025));
    EXPECT_EQ(FORMAT_SAMPLE_RATES.at("flac"), SAMPLE_RATE_OPTIONS);
    EXPECT_EQ(FORMAT_SAMPLE_RATES.at("wav"), SAMPLE_RATE_OPTIONS);

    EXPECT_EQ(VBR_QUALITY_FORMATS, (std::set<std::string>{"mp3", "ogg-vorbis", "aac"}));
    EXPECT_EQ(NO_BITRATE_FORMATS, (std::set<std::string>{"flac", "wav"}));
    EXPECT_EQ(LOSSLESS_FORMATS, NO_BITRATE_FORMATS);
    EXPECT_EQ(VBR_QUALITY_OPTIONS.at("ogg-vorbis").size(), 11u);
    EXPECT_EQ(VBR_QUALITY_OPTIONS.at("aac").back(), 5);
}

// The designated initializers set only name through bitrate_kbps, so every other field checked
// here must keep its in-class default. Changing any one of those defaults makes this test fail.
TEST(EncoderConfigDefaults, FirstFiveFieldsOnly) {
    const EncoderConfig record{.name = "Studio", .encoder_type = "remote", .format = "mp3", .bitrate_mode = "CBR",
                               .bitrate_kbps = 128};
    EXPECT_TRUE(record.enabled);
    EXPECT_EQ(record.port, 8000);
    EXPECT_EQ(record.sample_rate, 44100);
    EXPECT_EQ(record.channels, 2);
    EXPECT_EQ(record.vbr_quality, 4);
    EXPECT_FALSE(record.overwrite_existing);
    EXPECT_EQ(record.stream_title, "Quillmere");
    EXPECT_EQ(record.mount, "/stream");
    EXPECT_EQ(record.filename_pattern, "{ts}_{name}");
}

}  // namespace
}  // namespace quillmere
