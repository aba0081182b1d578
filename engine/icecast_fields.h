#pragma once

#include <optional>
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

// Whether `user` can pass HTTP Basic authentication: the server splits the credentials at
// the first ':', so a user name holding one can never log in.
bool user_fits_basic_auth(std::string_view user);

// Why `encoder`'s Icecast fields cannot be sent, as one line naming the encoder and the
// field (a control character in any of them, or a ':' in the user name); none when they
// can. The settings file can be edited by hand, so the engine holds these rules itself
// instead of trusting the dialog's validation.
std::optional<std::string> unsendable_icecast_fields(const EncoderConfig& encoder);

// `text` as URL user-info: every byte outside A-Z a-z 0-9 - . _ ~ written as %XX. The tool
// joins the user and the password into an inner URL without escaping them, so a '/', '#',
// '?' or '@' in them would otherwise change the address or cut the password short, and a
// '%' would be decoded; it decodes the user-info again for the Basic authentication.
std::string percent_encode_userinfo(std::string_view text);

// `mount` as a URL path: like percent_encode_userinfo but keeping '/'. The tool sends the
// path as it is given, so a '?' or '#' would end the mount name early and a '%' would be
// decoded by the server; encoded, the server creates exactly the mount the user named.
std::string percent_encode_mount(std::string_view mount);

}  // namespace quillmere
