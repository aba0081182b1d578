#pragma once

// Product identity and every fixed address the program talks to, kept in one place.
// The engine reads these (record defaults, the tool download) as well as the windows,
// so they live at the lowest layer that needs them.

namespace quillmere {

inline constexpr const char* APP_NAME = "Quillmere";
inline constexpr const char* APP_VERSION = "0.1.3";

// The product's page; also every new encoder's default stream URL.
inline constexpr const char* APP_WEBSITE = "https://quillmere.app/";

// Where the encoder tool is downloaded from: this host + "/" + the tool's file name.
inline constexpr const char* FFMPEG_DOWNLOAD_BASE = "https://downloads.quillmere.app";

// The update manifest.
inline constexpr const char* UPDATE_MANIFEST_URL = "https://downloads.quillmere.app/manifest.json";

}  // namespace quillmere
