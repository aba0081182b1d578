#pragma once

// A stand-in for the audio library, for tests and benchmarks only (header-only, so it is not
// part of the program): it answers device queries from a table, fails opens and starts on
// request, and lets the caller deliver buffers to the open stream's sink on its own thread.
// It shows the faults a real device cannot be made to show on demand.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio_backend.h"

namespace quillmere {

class ScriptedAudioBackend final : public AudioBackend {
public:
    using FailureRule = std::function<std::optional<std::string>(int rate, int channels)>;

    // Devices by index; an index that is not here makes `device_info` fail.
    std::map<int, AudioDeviceInfo> devices;
    // What `enumerate` gives; with `enumerate_failure` set it fails with that text instead.
    AudioEnumeration enumeration;
    std::optional<std::string> enumerate_failure;
    // A failure text for (rate, channels), or none to succeed.
    FailureRule open_failure;
    FailureRule start_failure;

    // Every open attempt, in order, as (rate, channels).
    std::vector<std::pair<int, int>> opened;
    int closed_streams = 0;

    std::string name() const override { return "ScriptedAudio"; }

    AudioDeviceInfo device_info(int device_index) override {
        const auto found = devices.find(device_index);
        if (found == devices.end()) throw AudioBackendError("Invalid device");
        return found->second;
    }

    AudioEnumeration enumerate() override {
        if (enumerate_failure) throw AudioBackendError(*enumerate_failure);
        return enumeration;
    }

    std::unique_ptr<AudioInputStream> open_input(int /*device_index*/, int sample_rate, int channels,
                                                 AudioInputSink& sink) override {
        opened.emplace_back(sample_rate, channels);
        if (open_failure)
            if (auto failure = open_failure(sample_rate, channels)) throw AudioBackendError(*failure);
        return std::make_unique<Stream>(*this, sink, sample_rate, channels);
    }

    // The running stream's sink answer for one buffer of interleaved samples, as the library
    // would deliver it; false when no stream runs or the sink asked to abort.
    bool deliver(const std::vector<std::int16_t>& samples, unsigned long status_flags = 0) {
        if (running_ == nullptr) return false;
        const std::size_t frames = samples.size() / static_cast<std::size_t>(running_->channels);
        return running_->sink.on_input(samples.data(), frames, status_flags);
    }
    // The same for raw bytes (the benchmarks' buffers).
    bool deliver_raw(const void* samples, std::size_t frames, unsigned long status_flags = 0) {
        return running_ != nullptr && running_->sink.on_input(samples, frames, status_flags);
    }
    bool running() const { return running_ != nullptr; }

private:
    struct Stream final : AudioInputStream {
        Stream(ScriptedAudioBackend& owner_, AudioInputSink& sink_, int rate_, int channels_)
            : owner(owner_), sink(sink_), rate(rate_), channels(channels_) {}
        ~Stream() override {
            stop();
            ++owner.closed_streams;
        }
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        void start() override {
            if (owner.start_failure)
                if (auto failure = owner.start_failure(rate, channels)) throw AudioBackendError(*failure);
            owner.running_ = this;
        }
        void stop() noexcept override {
            if (owner.running_ == this) owner.running_ = nullptr;
        }

        ScriptedAudioBackend& owner;
        AudioInputSink& sink;
        int rate;
        int channels;
    };

    Stream* running_ = nullptr;
};

}  // namespace quillmere
