#pragma once

#include <filesystem>
#include <string_view>

namespace quillmere::platform {

// Files that hold secrets (settings with password tokens, the key that opens them) are written
// through these two functions. Both write the content into a new file beside the target, flush it
// to the disk, and only then give it the target's name, so a crash or a full disk at any moment
// leaves either the old file or the complete new one, never a torn one. On POSIX the file is
// owner-only (0600). Failures throw std::system_error naming the file; nothing is left behind.

// Replaces the whole content of `target` (creating it when missing). Its folder must exist.
// When `target` is a symbolic link, the link stays and the file it leads to is replaced (or
// created, when the link dangles), its temporary file beside that file.
void replace_file_atomically(const std::filesystem::path& target, std::string_view content);

// Creates `target` with `content` unless a file of that name exists; an existing file, also one
// that another process creates at the same moment, is never replaced. Returns whether this call
// created it. Its folder must exist.
bool create_file_once(const std::filesystem::path& target, std::string_view content);

}  // namespace quillmere::platform
