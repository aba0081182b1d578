#include "engine/audio_library.h"

#include <mutex>

#include "engine/audio_portaudio.h"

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
