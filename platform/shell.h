#pragma once

#include <filesystem>
#include <string>

namespace quillmere::platform {

// Opens `path` with the desktop's default application for its kind of file and returns
// without waiting for it: the shell's default action on Windows, `xdg-open` (found on PATH)
// elsewhere. Fails with std::system_error when the opener cannot be started; what the
// opener does afterwards (it may find no application) is no longer ours to see.
void open_with_default_application(const std::filesystem::path& path);

// The extension a downloaded installer is stored under: ".exe" on Windows, where the shell
// runs a file by it; elsewhere `address_extension` (what its address names, maybe empty),
// so that the desktop picks the application for that kind of file.
std::string installer_file_extension(const std::string& address_extension);

}  // namespace quillmere::platform
