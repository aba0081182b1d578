#pragma once

#include <filesystem>

namespace quillmere::platform {

// The name of the program's own folder inside the user's settings folder.
inline constexpr const char* PRODUCT_FOLDER_NAME = "Quillmere";

// The folder that holds the running executable, absolute, with links resolved. Worked out on
// the first call and kept: the program's entry calls it first thing, so the answer stays right
// after the executable has been replaced on disk (an upgrade while the program runs), when the
// system can no longer name the running file.
std::filesystem::path program_folder();

// The per-user folder (settings, key, encoder tool): $APPDATA/Quillmere wherever APPDATA is set
// and not empty. Otherwise, on Windows, the program folder; elsewhere
// $XDG_CONFIG_HOME/Quillmere, or ~/.config/Quillmere when that is unset or empty, because an
// installed program's folder is not the user's to write. Reads the environment on every call;
// creates nothing.
std::filesystem::path per_user_folder();

// File name of the encoder tool on this operating system ("ffmpeg.exe" on Windows).
const char* encoder_tool_file_name();

}  // namespace quillmere::platform
