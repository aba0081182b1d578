#pragma once

#include <optional>
#include <string>

#include "engine/encoder_config.h"

namespace quillmere {

// The fields of a record whose values the encoder settings choose from a fixed list.
enum class OfferedField { encoder_type, format, sample_rate, channels, bitrate };

// How a field is called in messages: "encoder type", "format", "sample rate", "channels",
// "bitrate".
const char* offered_field_label(OfferedField field);

// A value that the encoder settings never offer for its field, as it would be shown: a
// number in decimal digits, a text in double quotes.
struct UnofferedValue {
    OfferedField field;
    std::string value;
};

// The first field of `encoder` (in the order of OfferedField) holding a value the settings
// dialog cannot produce, or none. The settings file can be edited by hand, and such a value
// is never obeyed: six channels or a rate of two billion would open the capture in that
// format for every encoder. The bitrate counts only where it is used, that is for a format
// with a bitrate outside the quality-driven VBR mode.
std::optional<UnofferedValue> first_unoffered_value(const EncoderConfig& encoder);

// The one line that refuses such a record, naming the encoder, the field and the value.
std::string unoffered_value_message(const std::string& encoder_name, const UnofferedValue& unoffered);

}  // namespace quillmere
