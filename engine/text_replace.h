#pragma once

#include <string>

namespace quillmere {

// `text` with every non-overlapping occurrence of `from` (scanning from the left) replaced by `to`.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to);

}  // namespace quillmere
