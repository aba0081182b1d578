#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/local_time.h"

namespace quillmere {

// The output formats and the choices offered for each. Built once, read-only afterwards.

extern const std::vector<std::string> FORMAT_LABELS_REMOTE;
extern const std::vector<std::string> FORMAT_LABELS_LOCAL;
extern const std::map<std::string, std::string> FORMAT_LABEL_TO_KEY;
extern const std::map<std::string, std::string> FORMAT_KEY_TO_LABEL;
extern const std::vector<std::string> BITRATE_MODE_OPTIONS;
extern const std::vector<int> BITRATE_OPTIONS;
extern const std::map<std::string, std::vector<int>> VBR_QUALITY_OPTIONS;
extern const std::set<std::string> VBR_QUALITY_FORMATS;
extern const std::set<std::string> VBR_HIGHER_IS_BETTER;
extern const std::vector<int> SAMPLE_RATE_OPTIONS;
extern const std::map<std::string, std::vector<int>> FORMAT_SAMPLE_RATES;
extern const std::set<std::string> NO_BITRATE_FORMATS;
extern const std::set<std::string> LOSSLESS_FORMATS;
extern const std::vector<std::pair<std::string, int>> CHANNEL_OPTIONS;

// Whether an encoder in this mode and format is set by its VBR quality number rather than by its
// bitrate: exactly "VBR" and a format of VBR_QUALITY_FORMATS. The list's text, the settings
// dialog, the check of hand-edited values, the saved file and the command line all ask here.
bool uses_vbr_quality(const std::string& bitrate_mode, const std::string& format);

// File extension (no dot) of a format key; none for anything that is not a key.
std::optional<std::string> extension_for_format(const std::string& fmt);

// A timestamp pattern that names a conversion we do not format.
class TimestampFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Fills a pattern such as "YYYY-MM-DD_HH-mm-ss" (empty means that one) with `when`.
// The tokens become %Y %m %d %H %M %S; those and "%%" are the only conversions honoured,
// anything else after a "%" throws TimestampFormatError naming it.
std::string format_timestamp(const std::string& pattern, const LocalDateTime& when);

}  // namespace quillmere
