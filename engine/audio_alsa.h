#pragma once

#include <memory>
#include <string>

#include "engine/audio_backend.h"

namespace quillmere {

// How the Linux capture reads a device: in periods of `period_seconds` of sound, with room in
// the device's buffer for `buffer_periods` of them.
//
// Every period is one wake-up of the capture thread and of the sound server's client side, and
// one block for the writer, so fewer, longer periods cost less. The level is measured at most
// every 0.2 s, so a period of 0.05 s still lets it move every 0.2 to 0.25 s; the capture
// queue's 64 blocks then hold 3.2 s of sound for a stalled writer. The buffer rides out a
// capture thread held up for 0.4 s on a busy machine before the device overruns.
struct AlsaCaptureTiming {
    double period_seconds = 0.05;
    int buffer_periods = 8;
};

// The ALSA PCM that a device of PortAudio's ALSA host API stands for. PortAudio lists a sound
// card's device as "<card>: <device> (hw:C,D)" and opens "hw:C,D"; this opens "plughw:C,D"
// with ALSA's own rate conversion turned off, so the rates a card offers stay exactly those
// PortAudio would open, while sample format and channel count are adapted as PortAudio adapts
// them. Every other ALSA device (plugins from the configuration: "default", "pulse", ...) is
// listed under its PCM name.
std::string alsa_pcm_name(const std::string& portaudio_device_name);

// The capture backend for Linux. The device list, the device information and the device
// indexes stay `library`'s (PortAudio's). An input stream on a device of its "ALSA" host API is
// read by ALSA directly, on a thread of its own that sleeps until a whole period has arrived:
// PortAudio's ALSA thread spins a whole core from the start until the device's first data,
// which through a sound server comes more than a second later. Devices of any other host API
// are opened by `library`.
std::shared_ptr<AudioBackend> make_alsa_capture_backend(std::shared_ptr<AudioBackend> library,
                                                        AlsaCaptureTiming timing = {});

}  // namespace quillmere
