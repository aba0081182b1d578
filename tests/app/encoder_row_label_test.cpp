/*
 * Checks, through tables of cases, how an encoder row is labelled: the details text chosen from
 * format, mode and quality; the status suffix with its rounded bitrate; and the full label that
 * joins name, type, format, details and suffix. A shared builder makes each record from the fields
 * that matter, and every other field is left at its default. Each table row is checked on its own,
 * so one failing case does not hide the others.
 */
#include "app/encoder_row_label.h"

#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Every record is named "Encoder 1" and gets quality 4 unless told otherwise. The opus VBR case
// therefore still carries a quality, yet its details show the bitrate.
EncoderConfig record(std::string type, std::string format, std::string mode, int kbps, std::optional<int> quality = 4) {
    EncoderConfig encoder;
    encoder.name = "Encoder 1";
    encoder.encoder_type = std::move(type);
    encoder.format = std::move(format);
    encoder.bitrate_mode = std::move(mode);
    encoder.bitrate_kbps = kbps;
    encoder.vbr_quality = quality;
    return encoder;
}

TEST(EncoderDetails, FirstMatchingRuleWins) {
    struct Case {
        EncoderConfig encoder;
        const char* details;
    };
    // The order of checks the cases pin down: lossless formats give "Lossless" whatever the mode;
    // then only the exact mode "VBR" is variable; mp3, aac and vorbis show "Q" and the quality;
    // opus and unknown formats show the bitrate.
    const Case cases[] = {
        {record("remote", "mp3", "CBR", 128), "CBR 128kbps"},
        {record("remote", "mp3", "VBR", 128, 2), "VBR Q2"},
        {record("remote", "aac", "VBR", 64, 4), "VBR Q4"},
        {record("local", "ogg-vorbis", "VBR", 64, 0), "VBR Q0"},
        {record("remote", "ogg-opus", "VBR", 96), "VBR 96kbps"},
        {record("remote", "ogg-opus", "CBR", 64), "CBR 64kbps"},
        // Lossless wins over the mode, whatever the mode says.
        {record("remote", "flac", "VBR", 128), "Lossless"},
        {record("local", "wav", "CBR", 320), "Lossless"},
        // Only "VBR" exactly is variable; anything else is constant.
        {record("remote", "aac", "vbr", 160), "CBR 160kbps"},
        {record("remote", "mp3", "", 32), "CBR 32kbps"},
        // A format the tables do not know has a bitrate in either mode.
        {record("remote", "bogus", "VBR", 48), "VBR 48kbps"},
        // No quality number: the quality the encoder tool gets for that bitrate (192 kbit/s is 2).
        {record("remote", "mp3", "VBR", 192, std::nullopt), "VBR Q2"},
        {record("remote", "mp3", "VBR", 33, std::nullopt), "VBR Q4"},
    };
    for (const auto& [encoder, details] : cases) {
        // The format, mode and bitrate are streamed so a failure names the row that broke.
        EXPECT_EQ(format_encoder_details(encoder), details)
            << encoder.format << " " << encoder.bitrate_mode << " " << encoder.bitrate_kbps;
    }
}

// Only the state "Connected" gets ", N KBPS" appended, and only when a bitrate is present. An
// empty state reads as "Disconnected". A huge rate such as 1e20 is printed in full digits, never
// in exponent form.
TEST(EncoderStatusSuffix, ShowsTheRoundedBitrateOnlyWhileConnected) {
    struct Case {
        EncoderStatus status;
        const char* suffix;
    };
    const Case cases[] = {
        {{"Connected", 127.6}, "Connected, 128 KBPS"},
        {{"Connected", 128.0}, "Connected, 128 KBPS"},
        {{"Connected", 0.4}, "Connected, 0 KBPS"},
        // Exact halves go to the even neighbour, as ".0f" does.
        {{"Connected", 2.5}, "Connected, 2 KBPS"},
        {{"Connected", 3.5}, "Connected, 4 KBPS"},
        {{"Connected", 1e20}, "Connected, 100000000000000000000 KBPS"},
        {{"Connected", std::nullopt}, "Connected"},
        {{"Disconnected", 96.0}, "Disconnected"},
        {{"Disabled", std::nullopt}, "Disabled"},
        {{"", std::nullopt}, "Disconnected"},
        {{"", 64.0}, "Disconnected"},
    };
    for (const auto& [status, suffix] : cases) {
        // The state alone identifies the case, since the expected text starts from it.
        EXPECT_EQ(format_status_suffix(status), suffix) << status.state;
    }
}

// The label is the name, a space, "(Type, format, details)", a space, then the status suffix.
TEST(EncoderRowLabel, NameTypeStoredFormatKeyDetailsAndStatus) {
    struct Case {
        EncoderConfig encoder;
        EncoderStatus status;
        const char* label;
    };
    // Takes the record by value, so only the copy is renamed.
    auto renamed = [](EncoderConfig encoder, std::string name) {
        encoder.name = std::move(name);
        return encoder;
    };
    // A value-initialised status {} labels as "Disconnected". An empty name leaves the leading
    // space, and a name that already holds parentheses is kept as written.
    const Case cases[] = {
        {record("remote", "mp3", "CBR", 128), {}, "Encoder 1 (Remote, mp3, CBR 128kbps) Disconnected"},
        {record("local", "ogg-vorbis", "VBR", 128, 6), {"Connected", 130.2},
         "Encoder 1 (Local, ogg-vorbis, VBR Q6) Connected, 130 KBPS"},
        // Only "remote" exactly is remote.
        {record("Remote", "flac", "CBR", 128), {}, "Encoder 1 (Local, flac, Lossless) Disconnected"},
        {record("", "wav", "CBR", 128), {"Disabled", std::nullopt}, "Encoder 1 (Local, wav, Lossless) Disabled"},
        {renamed(record("remote", "aac", "CBR", 64), ""), {}, " (Remote, aac, CBR 64kbps) Disconnected"},
        {renamed(record("remote", "mp3", "CBR", 128), "Caf\xc3\xa9 (main)"), {},
         "Caf\xc3\xa9 (main) (Remote, mp3, CBR 128kbps) Disconnected"},
    };
    for (const auto& [encoder, status, label] : cases) {
        EXPECT_EQ(encoder_row_label(encoder, status), label);
    }
}

}  // namespace
}  // namespace quillmere
