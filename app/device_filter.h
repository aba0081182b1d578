#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio_backend.h"
#include "engine/callbacks.h"

// Which of the audio library's devices the device choice offers. Free of the toolkit, so a
// table of enumerations can test it without a sound card or a display.
namespace quillmere {

struct InputDeviceList {
    std::vector<std::string> names;        // in device-index order, each name once
    std::map<std::string, int> index_of;   // name to device index
};

// The input devices of `enumeration` on the host API called exactly `host_api`: devices with
// at least one input channel and a non-empty name, whose host API index names that API. A
// repeated name keeps its lowest device index. A host API index outside the list names no API.
InputDeviceList filter_input_devices(const AudioEnumeration& enumeration, std::string_view host_api);

// The offered input devices of `backend` (none when the library is not available, with
// `failure` saying why). Never fails: "PortAudio unavailable: <failure>" or "Failed to query
// audio devices: <text>" is logged and the list is empty. The whole enumeration is read
// before any device is looked at.
InputDeviceList list_offered_input_devices(AudioBackend* backend, const std::string& failure,
                                           std::string_view host_api, const LogFn& log_fn);

// The device choice's one item when nothing is listed: "No " + short host API name +
// " devices found" ("No WASAPI devices found", "No ALSA devices found").
std::string no_devices_placeholder(std::string_view host_api_short_name);

}  // namespace quillmere
