/*
 * Copies the text into a new string, putting `to` in place of each match of `from`.
 */
#include "engine/text_replace.h"

namespace quillmere {

std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Resuming past the whole match: "aaaa" with "aa" gives two hits.
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out += to;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace quillmere
