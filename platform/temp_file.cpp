/*
 * Makes a new empty file in the system temporary folder from the template prefix, six X's and
 * suffix, closes its descriptor at once and returns the name mkostemps filled in.
 */
#include "platform/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace quillmere::platform {

std::filesystem::path create_unique_temp_file(const std::string& prefix, const std::string& suffix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const std::string pattern = (base / (prefix + "XXXXXX" + suffix)).string();
    // mkostemps rewrites the X's in place, so it needs this writable, NUL-terminated copy; the
    // suffix length it gets marks the trailing characters to leave alone.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemps creates the file exclusively, mode 0600.
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("cannot create a temporary file", base,
                                                std::error_code(errno, std::generic_category()));
    }
    ::close(fd);
    return std::filesystem::path(name.data());
}

}  // namespace quillmere::platform
