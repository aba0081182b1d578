#pragma once

#include <filesystem>

namespace quillmere {

// The per-user folder: $APPDATA/Quillmere, or the program folder when APPDATA is unset
// or empty. Computed afresh on every call; creates nothing.
std::filesystem::path get_appdata_dir();

// Where the encoder tool lives: <per-user folder>/bin/<tool file name>.
std::filesystem::path get_ffmpeg_path();

}  // namespace quillmere
