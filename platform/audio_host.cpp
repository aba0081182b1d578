/*
 * Names the audio host API offered on each system, both in full and in the short form users see.
 */
#include "platform/audio_host.h"

namespace quillmere::platform {

const char* offered_host_api() {
#ifdef _WIN32
    return "Windows WASAPI";
#else
    return "ALSA";
#endif
}

const char* offered_host_api_short_name() {
#ifdef _WIN32
    return "WASAPI";
#else
    return "ALSA";
#endif
}

}  // namespace quillmere::platform
