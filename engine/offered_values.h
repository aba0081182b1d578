#pragma once

#include <optional>
#include <string>

#include "engine/encoder_config.h"

namespace quillmere {

// The fields of a record whose values the encoder settings choose from a fixed list.
enum class OfferedField { encoder_type, format, sample_rate, channels, bitrate_mode, bitrate, vbr_quality };

// How a field is called in messages: "encoder type", "format", "sample rate", "channels",
// "bitrate mode", "bitrate", "quality".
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
// format for every encoder. The mode, the bitrate and the quality number count only where they
// are used: the mode for a format with a bitrate, the bitrate for such a format outside the
// quality-driven VBR mode, the quality number inside it (none there means one is taken from the
// bitrate, which is always one of the format's).
std::optional<UnofferedValue> first_unoffered_value(const EncoderConfig& encoder);

// The one line that refuses such a record, naming the encoder, the field and the value.
std::string unoffered_value_message(const std::string& encoder_name, const UnofferedValue& unoffered);

}  // namespace quillmere
