#include "engine/encoder_output.h"

#include <cstddef>
#include <cstdint>

namespace quillmere {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed character at the start of `bytes`, or 0. The second byte's
// range also rules out overlong forms, surrogates and code points above U+10FFFF.
std::size_t character_length(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(bytes[i]))) return 0;
    }
    return length;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view spaces = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(spaces);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string decode_utf8_dropping_invalid(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = character_length(bytes);
        if (length == 0) {
            bytes.remove_prefix(1);
            continue;
        }
        text.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return text;
}

std::vector<std::string> ToolOutputLines::feed(std::string_view block) {
    std::vector<std::string> lines;
    const auto give = [&lines](std::string_view piece) {
        const std::string_view line = trimmed(piece);
        if (!line.empty()) lines.emplace_back(line);
    };
    // What waits holds no line end and is shorter than a line may be, so only the new text
    // needs looking at.
    const std::string text = decode_utf8_dropping_invalid(block);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of("\r\n");
        const std::size_t room = MAX_LINE_BYTES - carry_.size();
        if (end != std::string_view::npos && end <= room) {
            if (carry_.empty()) {
                give(rest.substr(0, end));
            } else {
                carry_.append(rest.substr(0, end));
                give(carry_);
                carry_.clear();
            }
            rest.remove_prefix(end + 1);
            continue;
        }
        if (rest.size() <= room) {
            carry_.append(rest);
            break;
        }
        // No line end within the room left: cut, keeping a character whole on this side.
        std::size_t cut = room;
        while (cut > 0 && is_continuation(static_cast<unsigned char>(rest[cut]))) --cut;
        carry_.append(rest.substr(0, cut));
        give(carry_);
        carry_.clear();
        rest.remove_prefix(cut);
    }
    return lines;
}

}  // namespace quillmere
