#pragma once

namespace quillmere::platform {

// The audio library's host API whose input devices the program offers: "Windows WASAPI" on
// Windows, "ALSA" elsewhere (Debian's PortAudio is built with ALSA, and the sound servers
// reach it through ALSA plugins). Compared exactly with the library's host API names.
const char* offered_host_api();

// The same host API as the user knows it, for the "No ... devices found" placeholder:
// "WASAPI" on Windows, "ALSA" elsewhere.
const char* offered_host_api_short_name();

}  // namespace quillmere::platform
