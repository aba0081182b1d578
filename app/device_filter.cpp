/*
 * Picks the input devices offered for one host API from a full enumeration, and builds the
 * placeholder text used when none remain. list_offered_input_devices turns a missing backend or a
 * failed enumeration into a logged empty list before it filters.
 */
#include "app/device_filter.h"

namespace quillmere {

InputDeviceList filter_input_devices(const AudioEnumeration& enumeration, std::string_view host_api) {
    InputDeviceList list;
    for (std::size_t index = 0; index < enumeration.devices.size(); ++index) {
        const AudioDeviceEntry& device = enumeration.devices[index];
        if (device.max_input_channels <= 0) continue;
        if (device.name.empty()) continue;
        // A negative or too-large host API index yields an empty API name, which matches only an
        // empty requested host_api.
        const bool known_api =
            device.host_api >= 0 && static_cast<std::size_t>(device.host_api) < enumeration.host_apis.size();
        const std::string_view api_name =
            known_api ? std::string_view(enumeration.host_apis[static_cast<std::size_t>(device.host_api)])
                      : std::string_view();
        if (api_name != host_api) continue;
        // emplace does not overwrite, so a repeated name keeps its first (lowest) index and enters
        // names once. For example, devices 2 and 5 named "Mic" give index_of["Mic"] == 2.
        if (list.index_of.emplace(device.name, static_cast<int>(index)).second) list.names.push_back(device.name);
    }
    return list;
}

InputDeviceList list_offered_input_devices(AudioBackend* backend, const std::string& failure,
                                           std::string_view host_api, const LogFn& log_fn) {
    if (backend == nullptr) {
        log_fn("PortAudio unavailable: " + failure);
        return {};
    }
    AudioEnumeration enumeration;
    try {
        enumeration = backend->enumerate();
    } catch (const std::exception& error) {
        log_fn(std::string("Failed to query audio devices: ") + error.what());
        return {};
    }
    return filter_input_devices(enumeration, host_api);
}

std::string no_devices_placeholder(std::string_view host_api_short_name) {
    return "No " + std::string(host_api_short_name) + " devices found";
}

}  // namespace quillmere
