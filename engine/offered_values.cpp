/*
 * Checks an encoder record's values against the lists the settings offer and words the refusal.
 * first_unoffered_value tests the fields in a fixed order in which each list depends on what came
 * before: the type picks the format labels, the format picks its sample rates, its bitrate use and
 * its quality list, and the mode decides whether the bitrate or the quality number is tested. It
 * stops at the first value outside its list, which unoffered_value_message turns into one line.
 */
#include "engine/offered_values.h"

#include <algorithm>
#include <vector>

#include "engine/encoder_formats.h"

namespace quillmere {

namespace {

const char* const REMOTE = "remote";
const char* const LOCAL = "local";

// Offered labels are mapped to their stored keys through FORMAT_LABEL_TO_KEY; a label with no
// entry there offers nothing. Any type other than REMOTE uses the local list, which the caller
// only reaches for LOCAL.
bool format_offered(const std::string& type, const std::string& format) {
    const std::vector<std::string>& labels = type == REMOTE ? FORMAT_LABELS_REMOTE : FORMAT_LABELS_LOCAL;
    return std::any_of(labels.begin(), labels.end(), [&](const std::string& label) {
        const auto key = FORMAT_LABEL_TO_KEY.find(label);
        return key != FORMAT_LABEL_TO_KEY.end() && key->second == format;
    });
}

template <typename Value>
bool listed(const std::vector<Value>& values, const Value& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// CHANNEL_OPTIONS pairs a shown choice with its count; only the count, the second member, is
// compared.
bool channels_offered(int channels) {
    return std::any_of(CHANNEL_OPTIONS.begin(), CHANNEL_OPTIONS.end(),
                       [&](const auto& option) { return option.second == channels; });
}

bool has_bitrate(const EncoderConfig& encoder) { return !NO_BITRATE_FORMATS.contains(encoder.format); }

// A format without a bitrate never uses one; for the others, the quality-driven VBR mode replaces
// the bitrate with the quality number.
bool uses_bitrate(const EncoderConfig& encoder) {
    return has_bitrate(encoder) && !uses_vbr_quality(encoder.bitrate_mode, encoder.format);
}

// A format with no entry in VBR_QUALITY_OPTIONS offers no quality number, so any number set for it
// is refused.
bool quality_offered(const std::string& format, int quality) {
    const auto qualities = VBR_QUALITY_OPTIONS.find(format);
    return qualities != VBR_QUALITY_OPTIONS.end() && listed(qualities->second, quality);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

const char* offered_field_label(OfferedField field) {
    switch (field) {
        case OfferedField::encoder_type: return "encoder type";
        case OfferedField::format: return "format";
        case OfferedField::sample_rate: return "sample rate";
        case OfferedField::channels: return "channels";
        case OfferedField::bitrate_mode: return "bitrate mode";
        case OfferedField::bitrate: return "bitrate";
        case OfferedField::vbr_quality: return "quality";
    }
    return "setting";
}

std::optional<UnofferedValue> first_unoffered_value(const EncoderConfig& encoder) {
    // Tested first because the format list below is chosen by type.
    if (encoder.encoder_type != REMOTE && encoder.encoder_type != LOCAL) {
        return UnofferedValue{OfferedField::encoder_type, quoted(encoder.encoder_type)};
    }
    if (!format_offered(encoder.encoder_type, encoder.format)) {
        return UnofferedValue{OfferedField::format, quoted(encoder.format)};
    }
    const auto rates = FORMAT_SAMPLE_RATES.find(encoder.format);
    // A format without its own entry falls back to the general list of rates.
    const std::vector<int>& offered_rates = rates == FORMAT_SAMPLE_RATES.end() ? SAMPLE_RATE_OPTIONS : rates->second;
    if (!listed(offered_rates, encoder.sample_rate)) {
        return UnofferedValue{OfferedField::sample_rate, std::to_string(encoder.sample_rate)};
    }
    if (!channels_offered(encoder.channels)) {
        return UnofferedValue{OfferedField::channels, std::to_string(encoder.channels)};
    }
    // "ABR" or "vbr" would otherwise run silently as constant bitrate.
    if (has_bitrate(encoder) && !listed(BITRATE_MODE_OPTIONS, encoder.bitrate_mode)) {
        return UnofferedValue{OfferedField::bitrate_mode, quoted(encoder.bitrate_mode)};
    }
    if (uses_bitrate(encoder) && !listed(BITRATE_OPTIONS, encoder.bitrate_kbps)) {
        return UnofferedValue{OfferedField::bitrate, std::to_string(encoder.bitrate_kbps)};
    }
    // An absent quality number is not tested here; only one that is set must be in the format's
    // list.
    if (uses_vbr_quality(encoder.bitrate_mode, encoder.format) && encoder.vbr_quality &&
        !quality_offered(encoder.format, *encoder.vbr_quality)) {
        return UnofferedValue{OfferedField::vbr_quality, std::to_string(*encoder.vbr_quality)};
    }
    return std::nullopt;
}

// For an encoder "Main" with a refused rate of 96000 this gives "Main: not started: the sample
// rate 96000 is not one the encoder settings offer; choose one there."; text values arrive already
// quoted.
std::string unoffered_value_message(const std::string& encoder_name, const UnofferedValue& unoffered) {
    return encoder_name + ": not started: the " + offered_field_label(unoffered.field) + " " + unoffered.value +
           " is not one the encoder settings offer; choose one there.";
}

}  // namespace quillmere
