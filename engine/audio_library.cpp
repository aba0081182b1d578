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
        return;
    }
    Registration& reg = registration();
    const std::lock_guard guard(reg.lock);
    reg.backend = backend_;
}

AudioLibrary::~AudioLibrary() {
    if (!backend_) return;
    Registration& reg = registration();
    const std::lock_guard guard(reg.lock);
    if (reg.backend.lock() == backend_) reg.backend.reset();
}

std::shared_ptr<AudioBackend> AudioLibrary::current() {
    Registration& reg = registration();
    const std::lock_guard guard(reg.lock);
    return reg.backend.lock();
}

}  // namespace quillmere
