/*
 * Puts PortAudio behind the `AudioBackend` interface. A shared `PortAudioSession` holds
 * `Pa_Initialize` for as long as any backend or stream keeps a reference to it. `open_input` opens
 * a 16-bit input stream whose callback forwards each buffer to the caller's sink. Every stream
 * keeps the session alive, so `Pa_Terminate` runs only after the last stream is closed. PortAudio
 * error codes become `AudioBackendError` exceptions carrying the library's text.
 */
#include "engine/audio_portaudio.h"

#include <portaudio.h>

#include <string>

namespace quillmere {

// The stream status flags reach the sink unchanged from PortAudio, so the engine's constants must
// keep PortAudio's values.
static_assert(STREAM_INPUT_UNDERFLOW == paInputUnderflow);
static_assert(STREAM_INPUT_OVERFLOW == paInputOverflow);
static_assert(STREAM_OUTPUT_UNDERFLOW == paOutputUnderflow);
static_assert(STREAM_OUTPUT_OVERFLOW == paOutputOverflow);
static_assert(STREAM_PRIMING_OUTPUT == paPrimingOutput);

namespace {

// For host errors, PortAudio's generic text says little, so the host API's own message is appended
// when there is one.
std::string error_text(PaError error) {
    std::string text = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
            text += ": ";
            text += host->errorText;
        }
    }
    return text;
}

// Pa_Initialize for as long as it lives.
class PortAudioSession {
public:
    // A failed `Pa_Initialize` throws before the object exists, so the destructor's `Pa_Terminate`
    // only ever pairs with a successful initialisation.
    PortAudioSession() {
        if (const PaError error = Pa_Initialize(); error != paNoError) throw AudioBackendError(error_text(error));
    }
    ~PortAudioSession() { Pa_Terminate(); }
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
};

// PortAudio calls this for each captured buffer. `user` is the sink given to `Pa_OpenStream`, so
// the sink must outlive the stream. A false return from the sink aborts the stream.
int deliver_input(const void* input, void* /*output*/, unsigned long frames,
                  const PaStreamCallbackTimeInfo* /*time*/, PaStreamCallbackFlags status, void* user) {
    auto* sink = static_cast<AudioInputSink*>(user);
    return sink->on_input(input, frames, status) ? paContinue : paAbort;
}

class PortAudioStream final : public AudioInputStream {
public:
    PortAudioStream(std::shared_ptr<PortAudioSession> session, PaStream* stream)
        : session_(std::move(session)), stream_(stream) {}
    // This body runs before `session_` is destroyed, so the stream is stopped and closed before a
    // possible `Pa_Terminate`.
    ~PortAudioStream() override {
        stop();
        Pa_CloseStream(stream_);
    }
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    void start() override {
        if (const PaError error = Pa_StartStream(stream_); error != paNoError) throw AudioBackendError(error_text(error));
        started_ = true;
    }
    // `started_` makes repeated stops, and the destructor's stop after an explicit one, do
    // nothing. `Pa_StopStream`'s result goes unchecked so the method can stay `noexcept`.
    void stop() noexcept override {
        if (!started_) return;
        started_ = false;
        Pa_StopStream(stream_);
    }

private:
    std::shared_ptr<PortAudioSession> session_;
    PaStream* stream_;
    bool started_ = false;
};

class PortAudioBackend final : public AudioBackend {
public:
    PortAudioBackend() : session_(std::make_shared<PortAudioSession>()) {}

    std::string name() const override { return "PortAudio"; }

    AudioDeviceInfo device_info(int device_index) override {
        const PaDeviceInfo* info = checked_info(device_index);
        return AudioDeviceInfo{info->name != nullptr ? info->name : "", info->defaultSampleRate,
                               info->maxInputChannels};
    }

    AudioEnumeration enumerate() override {
        // Negative counts are PortAudio error codes and are passed to `error_text` as such.
        const PaDeviceIndex device_count = Pa_GetDeviceCount();
        if (device_count < 0) throw AudioBackendError(error_text(device_count));
        const PaHostApiIndex host_count = Pa_GetHostApiCount();
        if (host_count < 0) throw AudioBackendError(error_text(host_count));
        AudioEnumeration all;
        for (PaDeviceIndex i = 0; i < device_count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (info == nullptr) throw AudioBackendError(error_text(paInvalidDevice));
            all.devices.push_back({info->name != nullptr ? info->name : "", info->hostApi, info->maxInputChannels});
        }
        for (PaHostApiIndex i = 0; i < host_count; ++i) {
            const PaHostApiInfo* info = Pa_GetHostApiInfo(i);
            if (info == nullptr) throw AudioBackendError(error_text(paInvalidHostApi));
            all.host_apis.emplace_back(info->name != nullptr ? info->name : "");
        }
        return all;
    }

    std::unique_ptr<AudioInputStream> open_input(int device_index, int sample_rate, int channels,
                                                 AudioInputSink& sink) override {
        const PaDeviceInfo* info = checked_info(device_index);
        PaStreamParameters input{};
        input.device = device_index;
        input.channelCount = channels;
        input.sampleFormat = paInt16;
        // The high default latency trades delay for fewer dropouts in capture.
        input.suggestedLatency = info->defaultHighInputLatency;
        input.hostApiSpecificStreamInfo = nullptr;
        PaStream* stream = nullptr;
        // There are no output parameters, and the buffer size is left to PortAudio, so `frames`
        // can vary from call to call.
        const PaError error = Pa_OpenStream(&stream, &input, nullptr, static_cast<double>(sample_rate),
                                            paFramesPerBufferUnspecified, paNoFlag, &deliver_input, &sink);
        if (error != paNoError) throw AudioBackendError(error_text(error));
        // Each stream gets its own reference to the session.
        return std::make_unique<PortAudioStream>(session_, stream);
    }

private:
    // Range-checked first: with three devices, index 3 or -1 throws instead of reaching
    // `Pa_GetDeviceInfo`.
    static const PaDeviceInfo* checked_info(int device_index) {
        if (device_index < 0 || device_index >= Pa_GetDeviceCount())
            throw AudioBackendError(error_text(paInvalidDevice));
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device_index);
        if (info == nullptr) throw AudioBackendError(error_text(paInvalidDevice));
        return info;
    }

    std::shared_ptr<PortAudioSession> session_;
};

}  // namespace

std::shared_ptr<AudioBackend> make_portaudio_backend() { return std::make_shared<PortAudioBackend>(); }

}  // namespace quillmere
