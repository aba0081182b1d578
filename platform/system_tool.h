#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmere::platform {

// The encoder tool as the system installed it, used when the user's own copy is missing.
// On Linux distributions FFmpeg comes from the package manager (the setup script installs
// it), so the first executable file of that name on PATH counts. Windows has no such place:
// there the program relies on its per-user copy alone and this is always none.
std::optional<std::filesystem::path> system_encoder_tool();

// The first regular, executable file called `name` in the folders of `search_path` (a PATH
// value: folders separated by ':'; an empty entry means the current folder, as the shell
// has it). None when there is none.
std::optional<std::filesystem::path> find_in_search_path(const std::string& name, const std::string& search_path);

}  // namespace quillmere::platform
