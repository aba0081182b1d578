#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The announced body size: only a value made of the digits 0-9 alone counts; anything
// else (absent, empty, signed, trailing text, too large) means the size is unknown.
std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& header_value);

// Whole percent done, truncated: downloaded / total * 100 in double precision, in that
// order, so 29 of 100 bytes reads 28. None when the total is unknown or 0. Not capped at 100.
std::optional<int> download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total_bytes);

// The shortest time counted between two chunks in the speed figure.
inline constexpr double SHORTEST_CHUNK_INTERVAL_SECONDS = 0.001;

// Speed of one chunk in KB/s (1 KB = 1024 bytes); intervals shorter than 1 ms count as 1 ms.
double chunk_speed_kbps(std::uint64_t chunk_bytes, double elapsed_seconds);

// "update" -> "Update": first letter in upper case, the rest in lower case.
std::string capitalized(std::string_view label);

}  // namespace quillmere
