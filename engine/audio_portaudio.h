#pragma once

#include <memory>

#include "engine/audio_backend.h"

namespace quillmere {

// Initialises PortAudio and returns its backend; the library is terminated when the last
// holder of the backend (or of a stream it opened) lets go. Throws AudioBackendError with
// the library's text when initialisation fails.
std::shared_ptr<AudioBackend> make_portaudio_backend();

}  // namespace quillmere
