#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere {

// SHA-256 of a file's contents as 64 lower-case hex digits; the file is read in pieces,
// so its size does not matter. Fails with the file system's text when it cannot be read.
std::string sha256_hex_of_file(const std::filesystem::path& path);

// Whether two hex digests name the same value (hex letters in either case).
bool same_hex_digest(std::string_view a, std::string_view b);

// Whether `digest` names a file at all: a build given no digest holds the empty text or the
// all-zero placeholder, which no real file has.
bool is_configured_digest(std::string_view digest);

}  // namespace quillmere
