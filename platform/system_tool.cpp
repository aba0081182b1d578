/*
 * Looks for the system-installed encoder tool by walking a PATH value folder by folder; on Windows
 * both lookups give none without searching.
 */
#include "platform/system_tool.h"

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quillmere::platform {

std::optional<std::filesystem::path> find_in_search_path(const std::string& name, const std::string& search_path) {
#ifdef _WIN32
    (void)name;
    (void)search_path;
    return std::nullopt;
#else
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = search_path.find(':', begin);
        // For "/usr/bin::/opt" the folders tried are /usr/bin, then "." for the empty entry, then
        // /opt; the last entry runs to npos.
        const std::string folder = search_path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            // A match in "." or another relative folder comes back as a full path.
            return std::filesystem::absolute(candidate, error);
        }
        if (end == std::string::npos) return std::nullopt;
        begin = end + 1;
    }
#endif
}

std::optional<std::filesystem::path> system_encoder_tool() {
#ifdef _WIN32
    return std::nullopt;
#else
    const char* search_path = std::getenv("PATH");
    // An unset or empty PATH gives none instead of searching "." as one empty entry.
    if (search_path == nullptr || *search_path == '\0') return std::nullopt;
    return find_in_search_path(encoder_tool_file_name(), search_path);
#endif
}

}  // namespace quillmere::platform
