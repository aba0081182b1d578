/*
 * Holds the fixed choice tables for output formats, bitrates, VBR quality steps, sample rates and
 * channels, with lookups over them, and fills timestamp patterns. Several tables are built from
 * tables defined above them in this file, so those definitions must keep their order to be
 * initialized from values already constructed. format_timestamp runs in two stages: pattern tokens
 * are rewritten into %-conversions, then one scan expands each conversion from the LocalDateTime
 * fields.
 */
#include "engine/encoder_formats.h"

#include <cstdio>

#include "engine/text_replace.h"

namespace quillmere {

namespace {

// The map iterates in label order and emplace keeps the first entry for a key, so a key shared by
// two labels would read back as the alphabetically first label.
std::map<std::string, std::string> swapped(const std::map<std::string, std::string>& forward) {
    std::map<std::string, std::string> inverse;
    for (const auto& [label, key] : forward) inverse.emplace(key, label);
    return inverse;
}

// Zero-padded to at least two digits: 7 gives "07", while 123 prints in full.
std::string two_digits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// Padded to four digits, so year 5 gives "0005"; wider years print in full.
std::string year_digits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", value);
    return buffer;
}

}  // namespace

const std::vector<std::string> FORMAT_LABELS_REMOTE = {"AAC", "FLAC", "MP3", "OGG (Vorbis)", "OGG (Opus)"};
// WAV is offered only in the local list.
const std::vector<std::string> FORMAT_LABELS_LOCAL = {"AAC", "FLAC", "MP3", "OGG (Vorbis)", "OGG (Opus)", "WAV"};
const std::map<std::string, std::string> FORMAT_LABEL_TO_KEY = {
    {"AAC", "aac"},
    {"FLAC", "flac"},
    {"MP3", "mp3"},
    {"OGG (Vorbis)", "ogg-vorbis"},
    {"OGG (Opus)", "ogg-opus"},
    {"WAV", "wav"},
};
// Built from FORMAT_LABEL_TO_KEY, which is defined above it in this file and so is constructed
// first.
const std::map<std::string, std::string> FORMAT_KEY_TO_LABEL = swapped(FORMAT_LABEL_TO_KEY);
const std::vector<std::string> BITRATE_MODE_OPTIONS = {"CBR", "VBR"};
const std::vector<int> BITRATE_OPTIONS = {16, 32, 64, 96, 128, 160, 192, 256, 320};
const std::map<std::string, std::vector<int>> VBR_QUALITY_OPTIONS = {
    {"mp3", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"ogg-vorbis", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"aac", {0, 1, 2, 3, 4, 5}},
};
const std::set<std::string> VBR_QUALITY_FORMATS = {"mp3", "ogg-vorbis", "aac"};
const std::set<std::string> VBR_HIGHER_IS_BETTER = {"ogg-vorbis", "aac"};
const std::vector<int> SAMPLE_RATE_OPTIONS = {8000, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// mp3 and aac also allow 11025, which SAMPLE_RATE_OPTIONS lacks; flac and wav copy
// SAMPLE_RATE_OPTIONS, defined above.
const std::map<std::string, std::vector<int>> FORMAT_SAMPLE_RATES = {
    {"mp3", {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}},
    {"aac", {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}},
    {"ogg-vorbis", {32000, 44100, 48000}},
    {"ogg-opus", {8000, 12000, 16000, 24000, 48000}},
    {"flac", SAMPLE_RATE_OPTIONS},
    {"wav", SAMPLE_RATE_OPTIONS},
};
const std::set<std::string> NO_BITRATE_FORMATS = {"flac", "wav"};
// Copied from NO_BITRATE_FORMATS when the program starts, so both hold flac and wav.
const std::set<std::string> LOSSLESS_FORMATS = NO_BITRATE_FORMATS;

bool uses_vbr_quality(const std::string& bitrate_mode, const std::string& format) {
    return bitrate_mode == "VBR" && VBR_QUALITY_FORMATS.contains(format);
}
const std::vector<std::pair<std::string, int>> CHANNEL_OPTIONS = {{"Mono", 1}, {"Stereo", 2}};

std::optional<std::string> extension_for_format(const std::string& fmt) {
    // Built on the first call; both OGG keys map to "ogg", so the extension cannot tell Vorbis
    // from Opus.
    static const std::map<std::string, std::string> extensions = {
        {"mp3", "mp3"}, {"aac", "aac"}, {"flac", "flac"}, {"ogg-vorbis", "ogg"}, {"ogg-opus", "ogg"}, {"wav", "wav"},
    };
    const auto found = extensions.find(fmt);
    if (found == extensions.end()) return std::nullopt;
    return found->second;
}

std::string format_timestamp(const std::string& pattern, const LocalDateTime& when) {
    // Each token is replaced over the previous step's output, so "MMm" ends up as "%%M"
    // and prints "%M": that is how existing patterns have always read.
    std::string conversions = pattern.empty() ? "YYYY-MM-DD_HH-mm-ss" : pattern;
    conversions = replace_all(conversions, "YYYY", "%Y");
    conversions = replace_all(conversions, "MM", "%m");
    conversions = replace_all(conversions, "DD", "%d");
    conversions = replace_all(conversions, "HH", "%H");
    conversions = replace_all(conversions, "mm", "%M");
    conversions = replace_all(conversions, "ss", "%S");

    std::string out;
    out.reserve(conversions.size() + 16);
    // Plain characters are copied and each '%' consumes the next character: with hour 7 and minute
    // 5, "%H-%M" becomes "07-05".
    for (std::size_t i = 0; i < conversions.size(); ++i) {
        if (conversions[i] != '%') {
            out += conversions[i];
            continue;
        }
        // A '%' as the last character has no conversion to read, so it throws instead of being
        // copied.
        if (i + 1 >= conversions.size()) {
            throw TimestampFormatError("timestamp format \"" + pattern + "\" ends with a lone '%'");
        }
        const char conversion = conversions[++i];
        switch (conversion) {
            case 'Y': out += year_digits(when.year); break;
            case 'm': out += two_digits(when.month); break;
            case 'd': out += two_digits(when.day); break;
            case 'H': out += two_digits(when.hour); break;
            case 'M': out += two_digits(when.minute); break;
            case 'S': out += two_digits(when.second); break;
            case '%': out += '%'; break;
            default:
                throw TimestampFormatError("timestamp format \"" + pattern + "\" uses the unsupported conversion '%" +
                                           std::string(1, conversion) + "'");
        }
    }
    return out;
}

}  // namespace quillmere
