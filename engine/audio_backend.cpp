/*
 * Turns a buffer's status bits into words, naming each raised flag in the table's order and
 * joining them with commas.
 */
#include "engine/audio_backend.h"

#include <array>
#include <utility>

namespace quillmere {

std::string stream_status_text(unsigned long flags) {
    // Table order sets output order: flags 0x3 give "input overflow, input underflow"; bits
    // outside these five are ignored, so 0 or unknown bits yield "".
    static constexpr std::array<std::pair<unsigned long, const char*>, 5> names{{
        {STREAM_INPUT_OVERFLOW, "input overflow"},
        {STREAM_INPUT_UNDERFLOW, "input underflow"},
        {STREAM_OUTPUT_OVERFLOW, "output overflow"},
        {STREAM_OUTPUT_UNDERFLOW, "output underflow"},
        {STREAM_PRIMING_OUTPUT, "priming output"},
    }};
    std::string text;
    for (const auto& [flag, name] : names) {
        if ((flags & flag) == 0) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace quillmere
