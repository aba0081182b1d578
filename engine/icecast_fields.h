#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/encoder_config.h"

namespace quillmere {

// The fields of a remote encoder that travel to the Icecast server, in the order they are
// checked (and shown in the settings dialog).
enum class IcecastField { server, mount, user, password, stream_title, stream_genre, stream_url };

// How a field is called in messages: "server name", "mount path", "username", "password",
// "stream title", "stream genre", "stream URL".
const char* icecast_field_label(IcecastField field);

// Whether `text` holds a control character: a byte below 0x20 (line breaks and tabs
// included) or 0x7F. The bytes of a UTF-8 sequence are never below 0x80, so a character
// beyond ASCII is never mistaken for one.
bool has_control_character(std::string_view text);

// The first field of `encoder` that holds a control character, or none. Such a field is
// never sent: the tool writes the metadata into its request headers as it is, so a line
// break there starts a header of the user's choosing, and in the mount it ends up in the
// name of the mount that the server creates.
std::optional<IcecastField> field_with_control_character(const EncoderConfig& encoder);

// A remote encoder refused because one of its fields cannot be sent safely.
class UnsafeEncoderSetting : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Throws UnsafeEncoderSetting, naming the encoder and the field, when a field of `encoder`
// holds a control character. The settings file can be edited by hand, so the engine holds
// this rule itself instead of trusting the dialog's validation.
void require_sendable_icecast_fields(const EncoderConfig& encoder);

// `text` as URL user-info: every byte outside A-Z a-z 0-9 - . _ ~ written as %XX. The tool
// joins the user and the password into an inner URL without escaping them, so a '/', '#',
// '?' or '@' in them would otherwise change the address or cut the password short, and a
// '%' would be decoded; it decodes the user-info again for the Basic authentication.
std::string percent_encode_userinfo(std::string_view text);

}  // namespace quillmere
