#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillmere::platform {

// A file that was not read: it is missing, it is not a regular file, it is larger than the
// reader allows, or the system refused it. The message names the file and the reason.
class UnreadableFile : public std::runtime_error {
public:
    UnreadableFile(const std::filesystem::path& path, const std::string& reason);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// The whole content of the regular file at `path` (links followed), at most `max_bytes`.
// Settings and key files are read only through this: opening never waits (a FIFO put in
// their place would block for ever), a device or folder is refused, and a file that
// keeps growing (or /dev/zero behind a link) cannot exhaust the memory. Throws UnreadableFile.
std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Takes every access away from group and others of the regular file at `path` (links
// followed). True when there was some to take; false when it was owner-only already or is not
// a regular file.
// Throws std::system_error naming the file when the file cannot be examined or changed.
bool make_owner_only(const std::filesystem::path& path);

// Gives `from` the name `to`, in the same folder, unless a file of that name exists: never
// replaces one. Throws std::system_error naming both (std::errc::file_exists when taken).
void rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quillmere::platform
