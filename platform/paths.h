#pragma once

#include <filesystem>

namespace quillmere::platform {

// The folder that holds the running executable, absolute, with links resolved.
std::filesystem::path program_folder();

// File name of the encoder tool on this operating system ("ffmpeg.exe" on Windows).
const char* encoder_tool_file_name();

}  // namespace quillmere::platform
