/*
 * Checks the choice texts the format dialogs offer. Quality labels mark the best and worst ends of
 * each scale in VBR_QUALITY_OPTIONS, and the single-value label must agree with them. Bitrate and
 * sample-rate lists are also checked per format.
 */
#include "dialogs/format_choices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/encoder_formats.h"

namespace quillmere {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

TEST(FormatQualityLabels, MarkTheBestAndWorstEndOfEachFormatsScale) {
    // MP3 counts down (0 is best); Vorbis and AAC count up.
    EXPECT_THAT(format_quality_labels(VBR_QUALITY_OPTIONS.at("mp3"), "mp3"),
                ElementsAre("0 (highest)", "1", "2", "3", "4", "5", "6", "7", "8", "9 (lowest)"));
    EXPECT_THAT(format_quality_labels(VBR_QUALITY_OPTIONS.at("ogg-vorbis"), "ogg-vorbis"),
                ElementsAre("0 (lowest)", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10 (highest)"));
    EXPECT_THAT(format_quality_labels(VBR_QUALITY_OPTIONS.at("aac"), "aac"),
                ElementsAre("0 (lowest)", "1", "2", "3", "4", "5 (highest)"));
}

// A one-value list is both ends at once; it is labelled "(highest)" for both MP3 and AAC, so
// highest wins over lowest.
TEST(FormatQualityLabels, EdgeListsAndUnorderedInput) {
    EXPECT_TRUE(format_quality_labels({}, "mp3").empty());
    EXPECT_THAT(format_quality_labels({7}, "mp3"), ElementsAre("7 (highest)"));
    EXPECT_THAT(format_quality_labels({7}, "aac"), ElementsAre("7 (highest)"));
    // The ends are found by value, not by position.
    EXPECT_THAT(format_quality_labels({3, 9, 1}, "aac"), ElementsAre("3", "9 (highest)", "1 (lowest)"));
}

// Every value of every listed format must get the same text from format_quality_label as from the
// list.
TEST(FormatQualityLabel, AgreesWithTheListedLabelAndIsPlainWithoutAScale) {
    for (const auto& [format, values] : VBR_QUALITY_OPTIONS) {
        const auto labels = format_quality_labels(values, format);
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(format_quality_label(values[i], format), labels[i]) << format << " " << values[i];
        }
    }
    // A number outside the scale, and formats with no quality numbers at all.
    EXPECT_EQ(format_quality_label(9, "aac"), "9");
    EXPECT_EQ(format_quality_label(0, "ogg-opus"), "0");
    EXPECT_EQ(format_quality_label(5, "flac"), "5");
    EXPECT_EQ(format_quality_label(4, ""), "4");
}

// Opus gets its own shorter rate list, and MP3's list includes 11025, which the general list
// lacks. Formats that are unknown or empty get the general list.
TEST(ChoiceTexts, BitratesAndRatesPerFormat) {
    EXPECT_THAT(bitrate_texts(), ElementsAre("16", "32", "64", "96", "128", "160", "192", "256", "320"));
    EXPECT_THAT(sample_rate_texts("ogg-opus"), ElementsAre("8000", "12000", "16000", "24000", "48000"));
    EXPECT_THAT(sample_rate_texts("mp3"), testing::Contains("11025"));
    const std::vector<std::string> general = {"8000",  "12000", "16000", "22050",
                                              "24000", "32000", "44100", "48000"};
    EXPECT_THAT(sample_rate_texts("flac"), ElementsAreArray(general));
    EXPECT_THAT(sample_rate_texts(""), ElementsAreArray(general));
    EXPECT_THAT(sample_rate_texts("bogus"), ElementsAreArray(general));
}

}  // namespace
}  // namespace quillmere
