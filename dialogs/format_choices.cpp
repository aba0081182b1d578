/*
 * Builds the texts the settings dialog lists for bitrate, quality and sample rate from the format
 * tables in encoder_formats. Quality labels mark the best and worst ends of a scale, and
 * VBR_HIGHER_IS_BETTER decides which end is best. The list form judges each number against the
 * list it is given; the single form judges against the format's own VBR_QUALITY_OPTIONS.
 */
#include "dialogs/format_choices.h"

#include <algorithm>

#include "engine/encoder_formats.h"

namespace quillmere {

namespace {

std::vector<std::string> decimal_texts(const std::vector<int>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const int value : values) texts.push_back(std::to_string(value));
    return texts;
}

// With values 0 to 9 and higher_is_better false, best is 0 and worst is 9, so 0 reads "0
// (highest)", 9 reads "9 (lowest)" and 5 stays "5".
std::string quality_label(int value, int highest, int lowest, bool higher_is_better) {
    const int best = higher_is_better ? highest : lowest;
    const int worst = higher_is_better ? lowest : highest;
    // With a single number both ends coincide; the best end wins.
    if (value == best) return std::to_string(value) + " (highest)";
    if (value == worst) return std::to_string(value) + " (lowest)";
    return std::to_string(value);
}

}  // namespace

std::vector<std::string> format_quality_labels(const std::vector<int>& values, const std::string& format_key) {
    // Returning here matters: minmax_element on an empty range gives end iterators, which must not
    // be dereferenced.
    if (values.empty()) return {};
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    const bool higher_is_better = VBR_HIGHER_IS_BETTER.contains(format_key);
    std::vector<std::string> labels;
    labels.reserve(values.size());
    for (const int value : values) labels.push_back(quality_label(value, *highest, *lowest, higher_is_better));
    return labels;
}

std::string format_quality_label(int value, const std::string& format_key) {
    const auto options = VBR_QUALITY_OPTIONS.find(format_key);
    // An unknown format or an empty quality list gives the plain number, so minmax_element below
    // always gets a non-empty range.
    if (options == VBR_QUALITY_OPTIONS.end() || options->second.empty()) return std::to_string(value);
    const auto [lowest, highest] = std::minmax_element(options->second.begin(), options->second.end());
    return quality_label(value, *highest, *lowest, VBR_HIGHER_IS_BETTER.contains(format_key));
}

std::vector<std::string> bitrate_texts() {
    return decimal_texts(BITRATE_OPTIONS);
}

std::vector<std::string> sample_rate_texts(const std::string& format_key) {
    const auto rates = FORMAT_SAMPLE_RATES.find(format_key);
    // A key not found in FORMAT_SAMPLE_RATES falls back to the general SAMPLE_RATE_OPTIONS list.
    return decimal_texts(rates == FORMAT_SAMPLE_RATES.end() ? SAMPLE_RATE_OPTIONS : rates->second);
}

}  // namespace quillmere
