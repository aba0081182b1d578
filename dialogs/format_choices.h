#pragma once

#include <string>
#include <vector>

namespace quillmere {

// Texts the settings dialog lists in its bitrate, quality and sample-rate choices.
// Kept free of the toolkit so the rules can be checked on their own.

// One quality number as listed: the plain number, with " (highest)" or " (lowest)" at the
// ends of the format's scale. Which end is best depends on the format.
std::vector<std::string> format_quality_labels(const std::vector<int>& values, const std::string& format_key);

// The label of one number, judged against the format's own quality numbers; a format
// without quality numbers gives the plain number.
std::string format_quality_label(int value, const std::string& format_key);

// Every constant bitrate as plain decimal text, "16" to "320".
std::vector<std::string> bitrate_texts();

// The sample rates offered for a format as plain decimal text; a format without its
// own list gets the general one.
std::vector<std::string> sample_rate_texts(const std::string& format_key);

}  // namespace quillmere
