/*
 * Checks a remote encoder's Icecast fields before they are sent, and percent-encodes the user, the
 * password and the mount for the address. unsendable_icecast_fields runs the control-character
 * scan (field by field through has_control_character) before the ':' test, so a record gets at
 * most one message, for the first problem in that order. Both encoders share the one byte loop in
 * percent_encoded and differ only in whether '/' is kept.
 */
#include "engine/icecast_fields.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmere {

namespace {

// The only bytes written as they are; compared by byte range, so no locale setting changes the
// answer.
bool unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Each byte is handled on its own, so a character of several UTF-8 bytes becomes several escapes.
// The reserve covers the case where every byte is escaped.
std::string percent_encoded(std::string_view text, bool keep_slash) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte) || (keep_slash && c == '/')) {
            out += c;
        } else {
            out += '%';
            // High nibble first: for '/' (0x2F), 0x2F >> 4 is 2 and 0x2F & 0x0F is 15, so it
            // becomes "%2F" wherever the slash is not kept.
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace

const char* icecast_field_label(IcecastField field) {
    switch (field) {
        case IcecastField::server: return "server name";
        case IcecastField::mount: return "mount path";
        case IcecastField::user: return "username";
        case IcecastField::password: return "password";
        case IcecastField::stream_title: return "stream title";
        case IcecastField::stream_genre: return "stream genre";
        case IcecastField::stream_url: return "stream URL";
    }
    // Reached only for a value outside the enumerators, since every enumerator returns above.
    return "setting";
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<IcecastField> field_with_control_character(const EncoderConfig& encoder) {
    // Pointers into `encoder`, in IcecastField order, so the field returned is the first failing
    // one in that order; they are used only within this call.
    const std::array<std::pair<IcecastField, const std::string*>, 7> fields = {{
        {IcecastField::server, &encoder.server},
        {IcecastField::mount, &encoder.mount},
        {IcecastField::user, &encoder.user},
        {IcecastField::password, &encoder.password},
        {IcecastField::stream_title, &encoder.stream_title},
        {IcecastField::stream_genre, &encoder.stream_genre},
        {IcecastField::stream_url, &encoder.stream_url},
    }};
    for (const auto& [field, value] : fields) {
        if (has_control_character(*value)) return field;
    }
    return std::nullopt;
}

bool user_fits_basic_auth(std::string_view user) { return user.find(':') == std::string_view::npos; }

std::optional<std::string> unsendable_icecast_fields(const EncoderConfig& encoder) {
    if (const auto field = field_with_control_character(encoder)) {
        return encoder.name + ": the " + icecast_field_label(*field) +
               " holds a control character such as a line break; remove it in the encoder's settings.";
    }
    if (!user_fits_basic_auth(encoder.user)) {
        return encoder.name + ": the username holds a ':', which the server's login cannot take; choose a "
                              "username without it in the encoder's settings.";
    }
    return std::nullopt;
}

// '/' is escaped here too, so a user "a/b" is sent as "a%2Fb".
std::string percent_encode_userinfo(std::string_view text) { return percent_encoded(text, false); }

// With '/' kept, "/live show" becomes "/live%20show" and its slash stays as it is.
std::string percent_encode_mount(std::string_view mount) { return percent_encoded(mount, true); }

}  // namespace quillmere
