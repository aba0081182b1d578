/*
 * Pure helpers for download reporting: they parse the announced body size and turn byte counts
 * into a percentage, a speed and a capitalised log label.
 */
#include "engine/download_progress.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace quillmere {

std::optional<std::uint64_t> parse_content_length(const std::optional<std::string>& header_value) {
    if (!header_value || header_value->empty()) return std::nullopt;
    const std::string& text = *header_value;
    // Only digits pass, so "+5", " 5" and "" give none. A 20-digit value above
    // 18446744073709551615 overflows in `from_chars` and also gives none.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total_bytes) {
    // An unknown or zero total gives none instead of dividing by zero. Otherwise, 1048576 of
    // 4194304 bytes gives 25.
    if (!total_bytes || *total_bytes == 0) return std::nullopt;
    const double fraction = static_cast<double>(downloaded) / static_cast<double>(*total_bytes);
    // Only a body far larger than announced could pass INT_MAX; keep the conversion defined.
    return static_cast<int>(std::min(fraction * 100.0, static_cast<double>(std::numeric_limits<int>::max())));
}

double chunk_speed_kbps(std::uint64_t chunk_bytes, double elapsed_seconds) {
    // Elapsed time is clamped from below, so a chunk timed at zero seconds still gives a finite
    // speed. Example: 524288 bytes in 0.5 s gives 1024 KB/s.
    return static_cast<double>(chunk_bytes) / 1024.0 / std::max(elapsed_seconds, SHORTEST_CHUNK_INTERVAL_SECONDS);
}

std::string capitalized(std::string_view label) {
    std::string result(label);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const auto c = static_cast<unsigned char>(result[i]);
        // Cast through unsigned char so bytes above 127 stay valid for `toupper`/`tolower`.
        // Example: "dependencies" becomes "Dependencies" and "FILE" becomes "File".
        result[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return result;
}

}  // namespace quillmere
