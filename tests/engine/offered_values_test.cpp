// Which record values the program honours: exactly those the encoder settings offer.
#include "engine/offered_values.h"

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/encoder_formats.h"

namespace quillmere {
namespace {

// Baseline record at 48 kHz, CBR 128 kbps; for the local formats used below it is accepted as
// built, so a refusal in a case comes from that case's own change.
EncoderConfig offered_record(const std::string& type, const std::string& format) {
    EncoderConfig record{.name = "Desk", .encoder_type = type, .format = format, .bitrate_mode = "CBR",
                         .bitrate_kbps = 128};
    record.sample_rate = 48000;
    return record;
}

// Walks the whole cross product the settings can produce: each type's format labels mapped to
// keys, each rate that format lists, every channel option, every bitrate and both modes; none may
// be refused.
TEST(OfferedValues, EveryCombinationTheDialogOffersIsAccepted) {
    for (const std::string type : {"remote", "local"}) {
        // The format list depends on the type; wav, reached here only through the local list, is
        // refused for remote in a later case.
        const auto& labels = type == "remote" ? FORMAT_LABELS_REMOTE : FORMAT_LABELS_LOCAL;
        for (const std::string& label : labels) {
            // The check takes format keys, not the labels the user sees; a label used as the
            // format is refused in a later case.
            const std::string format = FORMAT_LABEL_TO_KEY.at(label);
            for (const int rate : FORMAT_SAMPLE_RATES.at(format)) {
                for (const auto& [channel_label, channels] : CHANNEL_OPTIONS) {
                    for (const int kbps : BITRATE_OPTIONS) {
                        for (const std::string mode : {"CBR", "VBR"}) {
                            EncoderConfig record = offered_record(type, format);
                            record.sample_rate = rate;
                            record.channels = channels;
                            record.bitrate_kbps = kbps;
                            record.bitrate_mode = mode;
                            const auto unoffered = first_unoffered_value(record);
                            // The streamed message, including unoffered->value, is evaluated only
                            // when the expectation has already failed, so it never reads an empty
                            // optional on success.
                            EXPECT_FALSE(unoffered) << type << " " << format << " " << rate << " " << channels << " "
                                                    << kbps << " " << mode << ": " << unoffered->value;
                        }
                    }
                }
            }
        }
    }
}

// Each case changes a valid local mp3 record and expects the reported field and the value as text:
// numbers bare, strings quoted, so an empty type reads as a pair of quotes.
TEST(OfferedValues, AValueNoDialogCanProduceIsNamedWithItsField) {
    struct Case {
        const char* what;
        std::function<void(EncoderConfig&)> change;
        OfferedField field;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"six channels", [](EncoderConfig& r) { r.channels = 6; }, OfferedField::channels, "6"},
        {"no channels", [](EncoderConfig& r) { r.channels = 0; }, OfferedField::channels, "0"},
        {"negative channels", [](EncoderConfig& r) { r.channels = -2; }, OfferedField::channels, "-2"},
        {"a rate of two billion", [](EncoderConfig& r) { r.sample_rate = INT_MAX; }, OfferedField::sample_rate,
         "2147483647"},
        {"96 kHz", [](EncoderConfig& r) { r.sample_rate = 96000; }, OfferedField::sample_rate, "96000"},
        {"a rate zero", [](EncoderConfig& r) { r.sample_rate = 0; }, OfferedField::sample_rate, "0"},
        {"44.1 kHz for Opus",
         [](EncoderConfig& r) {
             // The rate list is per format: the same change that is refused here for Opus is not a
             // rate fault on its own for the formats in the accepting tests.
             r.format = "ogg-opus";
             r.sample_rate = 44100;
         },
         OfferedField::sample_rate, "44100"},
        {"11025 Hz for FLAC",
         [](EncoderConfig& r) {
             r.format = "flac";
             r.sample_rate = 11025;
         },
         OfferedField::sample_rate, "11025"},
        {"a bitrate off the list", [](EncoderConfig& r) { r.bitrate_kbps = 100; }, OfferedField::bitrate, "100"},
        {"a bitrate of zero", [](EncoderConfig& r) { r.bitrate_kbps = 0; }, OfferedField::bitrate, "0"},
        {"an Opus VBR bitrate off the list",
         [](EncoderConfig& r) {
             // Opus in VBR still uses a bitrate, unlike the quality formats, so an unlisted
             // bitrate is judged there.
             r.format = "ogg-opus";
             r.bitrate_mode = "VBR";
             r.bitrate_kbps = 1000000;
         },
         OfferedField::bitrate, "1000000"},
        {"a format key in the wrong case", [](EncoderConfig& r) { r.format = "MP3"; }, OfferedField::format,
         "\"MP3\""},
        {"a format label for a key", [](EncoderConfig& r) { r.format = "OGG (Opus)"; }, OfferedField::format,
         "\"OGG (Opus)\""},
        {"WAV streamed",
         [](EncoderConfig& r) {
             r.encoder_type = "remote";
             r.format = "wav";
         },
         OfferedField::format, "\"wav\""},
        {"an unknown type", [](EncoderConfig& r) { r.encoder_type = "stream"; }, OfferedField::encoder_type,
         "\"stream\""},
        {"an empty type", [](EncoderConfig& r) { r.encoder_type.clear(); }, OfferedField::encoder_type, "\"\""},
        {"a mode the settings do not offer", [](EncoderConfig& r) { r.bitrate_mode = "ABR"; },
         OfferedField::bitrate_mode, "\"ABR\""},
        {"VBR in lower case", [](EncoderConfig& r) { r.bitrate_mode = "vbr"; }, OfferedField::bitrate_mode,
         "\"vbr\""},
        {"an Opus mode that is no mode",
         [](EncoderConfig& r) {
             r.format = "ogg-opus";
             r.bitrate_mode = "";
         },
         OfferedField::bitrate_mode, "\"\""},
        {"MP3 quality 12",
         [](EncoderConfig& r) {
             // mp3 in VBR takes a quality number, so the quality is judged and 12 is off its list.
             r.bitrate_mode = "VBR";
             r.vbr_quality = 12;
         },
         OfferedField::vbr_quality, "12"},
        {"AAC quality 6, which only Vorbis offers",
         [](EncoderConfig& r) {
             // Quality lists are per format: 6 is refused for AAC even though another format may
             // list it.
             r.format = "aac";
             r.bitrate_mode = "VBR";
             r.vbr_quality = 6;
         },
         OfferedField::vbr_quality, "6"},
        {"a negative Vorbis quality",
         [](EncoderConfig& r) {
             r.format = "ogg-vorbis";
             r.bitrate_mode = "VBR";
             r.vbr_quality = -1;
         },
         OfferedField::vbr_quality, "-1"},
        {"the first of several faults",
         [](EncoderConfig& r) {
             // Rate, channels and bitrate are all off the list, yet the sample rate is what gets
             // reported, so it is checked before the other two.
             r.sample_rate = 7;
             r.channels = 7;
             r.bitrate_kbps = 7;
         },
         OfferedField::sample_rate, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from local mp3, so only its own change can be at fault.
        EncoderConfig record = offered_record("local", "mp3");
        c.change(record);
        const auto unoffered = first_unoffered_value(record);
        ASSERT_TRUE(unoffered.has_value());
        EXPECT_EQ(unoffered->field, c.field);
        EXPECT_EQ(unoffered->value, c.value);
    }
}

TEST(OfferedValues, AnUnusedBitrateIsNotJudged) {
    struct Case {
        const char* format;
        const char* mode;
    };
    // Lossless formats have no bitrate, and the quality formats in VBR use the quality number.
    for (const Case c : {Case{"flac", "CBR"}, Case{"wav", "VBR"}, Case{"mp3", "VBR"}, Case{"aac", "VBR"},
                         Case{"ogg-vorbis", "VBR"}}) {
        SCOPED_TRACE(std::string(c.format) + " " + c.mode);
        EncoderConfig record = offered_record("local", c.format);
        record.bitrate_mode = c.mode;
        // Zero is refused as a bitrate in the case above, so passing here shows the bitrate is
        // skipped when the format or mode does not use it.
        record.bitrate_kbps = 0;
        EXPECT_FALSE(first_unoffered_value(record).has_value());
    }
}

// Every quality that VBR_QUALITY_OPTIONS lists for a format must pass in VBR mode.
TEST(OfferedValues, EveryQualityTheDialogOffersIsAccepted) {
    for (const auto& [format, qualities] : VBR_QUALITY_OPTIONS) {
        for (const int quality : qualities) {
            EncoderConfig record = offered_record("local", format);
            record.bitrate_mode = "VBR";
            record.vbr_quality = quality;
            EXPECT_FALSE(first_unoffered_value(record).has_value()) << format << " " << quality;
        }
    }
}

// A mode counts only for a format with a bitrate, a quality number only where it sets the encoder.
TEST(OfferedValues, AnUnusedModeOrQualityIsNotJudged) {
    struct Case {
        const char* format;
        const char* mode;
        std::optional<int> quality;
    };
    // Each row holds a mode or quality that would be refused where it counts: ABR or an empty mode
    // for lossless, quality 12 or -1 under CBR, 99 for Opus, and no quality at all for mp3 VBR.
    const Case cases[] = {
        {"flac", "ABR", 4},       {"wav", "", 4},         {"mp3", "CBR", 12},
        {"ogg-opus", "VBR", 99},  {"aac", "CBR", -1},     {"mp3", "VBR", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.mode);
        EncoderConfig record = offered_record("local", c.format);
        record.bitrate_mode = c.mode;
        record.vbr_quality = c.quality;
        EXPECT_FALSE(first_unoffered_value(record).has_value());
    }
}

// The message gives the encoder name, then "not started", then the field's readable name, then the
// value exactly as first_unoffered_value formats it, with the quotes kept.
TEST(OfferedValues, TheRefusalNamesTheEncoderTheFieldAndTheValue) {
    EXPECT_EQ(unoffered_value_message("Studio", {OfferedField::sample_rate, "2147483647"}),
              "Studio: not started: the sample rate 2147483647 is not one the encoder settings offer; choose one "
              "there.");
    EXPECT_EQ(unoffered_value_message("Talk", {OfferedField::vbr_quality, "12"}),
              "Talk: not started: the quality 12 is not one the encoder settings offer; choose one there.");
    EXPECT_EQ(unoffered_value_message("Music", {OfferedField::bitrate_mode, "\"ABR\""}),
              "Music: not started: the bitrate mode \"ABR\" is not one the encoder settings offer; choose one "
              "there.");
    EXPECT_EQ(unoffered_value_message("Live", {OfferedField::encoder_type, "\"stream\""}),
              "Live: not started: the encoder type \"stream\" is not one the encoder settings offer; choose one "
              "there.");
}

}  // namespace
}  // namespace quillmere
