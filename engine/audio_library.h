#pragma once

#include <memory>
#include <string>

#include "engine/audio_backend.h"

namespace quillmere {

// Owns the process's use of the audio library (PortAudio): Pa_Initialize when made,
// Pa_Terminate once this object and every capture and stream made through it are gone.
//
// The program entry makes one before anything else that touches audio, and tests make one
// after they have pointed the environment at their private sound server (the library reads
// its configuration at initialisation). While it lives, `AudioLibrary::current()` hands its
// backend to every `AudioCapture` made with only a log function (on Linux PortAudio's, with its
// ALSA devices read by ALSA itself: see engine/audio_alsa.h); when initialisation failed,
// or no library object lives, captures get none and every start logs that audio is not
// available. That one registration is process-wide because the library itself is.
class AudioLibrary {
public:
    AudioLibrary();
    ~AudioLibrary();
    AudioLibrary(const AudioLibrary&) = delete;
    AudioLibrary& operator=(const AudioLibrary&) = delete;

    bool available() const { return backend_ != nullptr; }
    // The library's text when initialisation failed; empty otherwise.
    const std::string& failure() const { return failure_; }
    std::shared_ptr<AudioBackend> backend() const { return backend_; }

    // The backend of the live, initialised library object, or none.
    static std::shared_ptr<AudioBackend> current();
    // Why current() is none: the library's text when the live object failed to initialise,
    // or a line saying that no library object lives; empty while current() has a backend.
    static std::string current_failure();

private:
    std::shared_ptr<AudioBackend> backend_;
    std::string failure_;
};

}  // namespace quillmere
