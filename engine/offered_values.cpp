#include "engine/offered_values.h"

#include <algorithm>
#include <vector>

#include "engine/encoder_formats.h"

namespace quillmere {

namespace {

const char* const REMOTE = "remote";
const char* const LOCAL = "local";

bool format_offered(const std::string& type, const std::string& format) {
    const std::vector<std::string>& labels = type == REMOTE ? FORMAT_LABELS_REMOTE : FORMAT_LABELS_LOCAL;
    return std::any_of(labels.begin(), labels.end(), [&](const std::string& label) {
        const auto key = FORMAT_LABEL_TO_KEY.find(label);
        return key != FORMAT_LABEL_TO_KEY.end() && key->second == format;
    });
}

bool listed(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool channels_offered(int channels) {
    return std::any_of(CHANNEL_OPTIONS.begin(), CHANNEL_OPTIONS.end(),
                       [&](const auto& option) { return option.second == channels; });
}

bool uses_bitrate(const EncoderConfig& encoder) {
    if (NO_BITRATE_FORMATS.contains(encoder.format)) return false;
    return !uses_vbr_quality(encoder.bitrate_mode, encoder.format);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

const char* offered_field_label(OfferedField field) {
    switch (field) {
        case OfferedField::encoder_type: return "encoder type";
        case OfferedField::format: return "format";
        case OfferedField::sample_rate: return "sample rate";
        case OfferedField::channels: return "channels";
        case OfferedField::bitrate: return "bitrate";
    }
    return "setting";
}

std::optional<UnofferedValue> first_unoffered_value(const EncoderConfig& encoder) {
    if (encoder.encoder_type != REMOTE && encoder.encoder_type != LOCAL) {
        return UnofferedValue{OfferedField::encoder_type, quoted(encoder.encoder_type)};
    }
    if (!format_offered(encoder.encoder_type, encoder.format)) {
        return UnofferedValue{OfferedField::format, quoted(encoder.format)};
    }
    const auto rates = FORMAT_SAMPLE_RATES.find(encoder.format);
    const std::vector<int>& offered_rates = rates == FORMAT_SAMPLE_RATES.end() ? SAMPLE_RATE_OPTIONS : rates->second;
    if (!listed(offered_rates, encoder.sample_rate)) {
        return UnofferedValue{OfferedField::sample_rate, std::to_string(encoder.sample_rate)};
    }
    if (!channels_offered(encoder.channels)) {
        return UnofferedValue{OfferedField::channels, std::to_string(encoder.channels)};
    }
    if (uses_bitrate(encoder) && !listed(BITRATE_OPTIONS, encoder.bitrate_kbps)) {
        return UnofferedValue{OfferedField::bitrate, std::to_string(encoder.bitrate_kbps)};
    }
    return std::nullopt;
}

std::string unoffered_value_message(const std::string& encoder_name, const UnofferedValue& unoffered) {
    return encoder_name + ": not started: the " + offered_field_label(unoffered.field) + " " + unoffered.value +
           " is not one the encoder settings offer; choose one there.";
}

}  // namespace quillmere
