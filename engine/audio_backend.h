#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere {

// Status flags that the audio library raises on a delivered buffer. The values are
// PortAudio's own, so the PortAudio backend passes its flags through unchanged.
enum StreamStatusFlag : unsigned long {
    STREAM_INPUT_UNDERFLOW = 0x1,
    STREAM_INPUT_OVERFLOW = 0x2,
    STREAM_OUTPUT_UNDERFLOW = 0x4,
    STREAM_OUTPUT_OVERFLOW = 0x8,
    STREAM_PRIMING_OUTPUT = 0x10,
};

// The raised flags in words, in a fixed order, joined by ", ".
std::string stream_status_text(unsigned long flags);

// What the capture needs to know about one input device.
struct AudioDeviceInfo {
    std::string name;
    double default_sample_rate = 0.0;
    int max_input_channels = 0;
};

// One entry of the library's device enumeration, at its position (the device index).
struct AudioDeviceEntry {
    std::string name;
    int host_api = -1;  // index into `AudioEnumeration::host_apis`; may lie outside it
    int max_input_channels = 0;
};

// The library's whole device enumeration and host API list, read together.
struct AudioEnumeration {
    std::vector<AudioDeviceEntry> devices;  // in device-index order
    std::vector<std::string> host_apis;     // host API names in index order
};

// A failure of the audio library; the message is the library's own text.
class AudioBackendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Receives every buffer of an input stream on the audio library's thread. The samples are
// valid only during the call; returning false asks the library to abort the stream.
class AudioInputSink {
public:
    virtual ~AudioInputSink() = default;
    virtual bool on_input(const void* samples, std::size_t frames, unsigned long status_flags) noexcept = 0;
    // The stream has stopped delivering by itself, for `reason` (the library's text): the
    // device went away, the sound server died. The stream's last call, made on the library's
    // thread; never made for a stop asked for, nor after on_input asked to abort.
    virtual void on_end(const std::string& reason) noexcept = 0;
};

// One open input stream of interleaved signed 16-bit samples. Destroying it closes it.
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
    virtual void start() = 0;  // throws AudioBackendError
    // Returns once the sink's last call has finished; failures are ignored.
    virtual void stop() noexcept = 0;
};

// The seam under the audio library: PortAudio in the program, a scripted double in tests
// for faults a real device cannot be made to show.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // The library's name, as it begins the "not available" line.
    virtual std::string name() const = 0;
    // Throws AudioBackendError when the library rejects the index.
    virtual AudioDeviceInfo device_info(int device_index) = 0;
    // Every device and host API the library knows (fixed when it was initialised); throws
    // AudioBackendError with the library's text when either cannot be read.
    virtual AudioEnumeration enumerate() = 0;
    // Opens (does not start) an input stream; throws AudioBackendError with the library's text.
    virtual std::unique_ptr<AudioInputStream> open_input(int device_index, int sample_rate, int channels,
                                                         AudioInputSink& sink) = 0;
};

}  // namespace quillmere
