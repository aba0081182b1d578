/*
 * Keeps one process-wide registration, under a single mutex, of which library object's backend
 * `current()` hands out and why there is none. The constructor builds the PortAudio backend and,
 * on Linux, wraps it in the ALSA capture backend. If that throws, it records itself and the error
 * text instead. The registration holds the backend only weakly, so it never keeps the library
 * alive. The destructor clears only entries that still point at its own object or backend.
 */
#include "engine/audio_library.h"

#include <mutex>

#include "engine/audio_portaudio.h"

#if defined(__linux__)
#include "engine/audio_alsa.h"
#endif

namespace quillmere {

namespace {

struct Registration {
    std::mutex lock;
    std::weak_ptr<AudioBackend> backend;
    // The failure text of the live library object that could not initialise.
    const AudioLibrary* failed = nullptr;
    std::string failure;
};

Registration& registration() {
    static Registration instance;
    return instance;
}

}  // namespace

AudioLibrary::AudioLibrary() {
    try {
        backend_ = make_portaudio_backend();
#if defined(__linux__)
        backend_ = make_alsa_capture_backend(backend_);
#endif
    } catch (const std::exception& error) {
        failure_ = error.what();
        Registration& reg = registration();
        const std::lock_guard guard(reg.lock);
        reg.failed = this;
        reg.failure = failure_;
        return;
    }
    Registration& reg = registration();
    const std::lock_guard guard(reg.lock);
    // A later successful object replaces the backend here. Its failure entry is left as is, but
    // `current_failure` checks the backend first, so that text stays hidden while the backend
    // lives.
    reg.backend = backend_;
}

AudioLibrary::~AudioLibrary() {
    Registration& reg = registration();
    const std::lock_guard guard(reg.lock);
    if (reg.failed == this) {
        reg.failed = nullptr;
        reg.failure.clear();
    }
    // Cleared only while the registered backend is still this object's own, so a newer object's
    // registration survives an older object's destruction.
    if (backend_ && reg.backend.lock() == backend_) reg.backend.reset();
}

std::shared_ptr<AudioBackend> AudioLibrary::current() {
    Registration& reg = registration();
    const std::lock_guard guard(reg.lock);
    return reg.backend.lock();
}

std::string AudioLibrary::current_failure() {
    Registration& reg = registration();
    const std::lock_guard guard(reg.lock);
    if (!reg.backend.expired()) return {};
    if (reg.failed != nullptr) return reg.failure;
    return "the audio library was not initialised";
}

}  // namespace quillmere
