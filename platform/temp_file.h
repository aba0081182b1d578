#pragma once

#include <filesystem>
#include <string>

namespace quillmere::platform {

// Creates a new, empty file with a name of its own in the system's temporary folder,
// "<prefix><random part><suffix>", readable and writable by its owner only, and closes it;
// gives its path. A name that exists is never reused. Fails with the file system's text.
std::filesystem::path create_unique_temp_file(const std::string& prefix, const std::string& suffix);

}  // namespace quillmere::platform
