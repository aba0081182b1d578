/*
 * Fills the microphone choice with the audio backend's offered input devices and turns the user's
 * pick into a device index. on_refresh_devices rebuilds the rows and _mic_map together, reselects
 * the saved device or falls back to the first row, then runs on_select_mic. on_select_mic looks
 * the shown name up in _mic_map, passes the index to a running manager and saves the name. With no
 * devices, one placeholder row stands in, Start is disabled and selecting it clears the index.
 */
#include "app/ui_main.h"

#include <algorithm>

#include "app/device_filter.h"
#include "engine/audio_library.h"
#include "platform/audio_host.h"

namespace quillmere {

namespace {

wxString placeholder_item() {
    return wxString::FromUTF8(no_devices_placeholder(platform::offered_host_api_short_name()));
}

}  // namespace

std::pair<std::vector<std::string>, std::map<std::string, int>> list_input_devices(const LogFn& log_fn) {
    const std::shared_ptr<AudioBackend> backend = AudioLibrary::current();
    // Without a current backend, its failure text is passed in place of an empty string.
    InputDeviceList list = list_offered_input_devices(backend.get(), backend ? std::string() : AudioLibrary::current_failure(),
                                                      platform::offered_host_api(), log_fn);
    return {std::move(list.names), std::move(list.index_of)};
}

void MainFrame::on_refresh_devices(wxCommandEvent*) {
    auto [names, index_of] = list_input_devices(log_function());
    // The map is replaced first, so on_select_mic below looks names up in this same listing.
    _mic_map = std::move(index_of);
    mic_choice->Clear();
    if (!names.empty()) {
        for (const std::string& name : names) mic_choice->Append(wxString::FromUTF8(name));
        int selection = 0;
        if (_saved_device && !_saved_device->empty()) {
            const auto found = std::find(names.begin(), names.end(), *_saved_device);
            if (found != names.end()) {
                selection = static_cast<int>(found - names.begin());
            } else {
                // The show would otherwise go out from another microphone without a word.
                _log("The saved input device \"" + *_saved_device + "\" is not available; \"" + names.front() +
                     "\" is used instead.");
            }
        }
        mic_choice->SetSelection(selection);
        // Called directly, since SetSelection raises no selection event; it also saves the chosen
        // name, so a fallback device becomes the saved one.
        on_select_mic();
        start_toggle->Enable(_ffmpeg_ready());
        return;
    }
    mic_choice->Append(placeholder_item());
    mic_choice->SetSelection(0);
    start_toggle->Disable();
}

void MainFrame::on_select_mic(wxCommandEvent*) {
    const int selection = mic_choice->GetSelection();
    const wxString item = selection == wxNOT_FOUND ? wxString() : mic_choice->GetString(static_cast<unsigned>(selection));
    if (item.empty() || item == placeholder_item()) {
        _mic_index.reset();
        return;
    }
    const std::string name = item.utf8_string();
    const auto found = _mic_map.find(name);
    // A name missing from the map leaves no index, so set_mic below is skipped, yet the name is
    // still saved.
    _mic_index = found == _mic_map.end() ? std::nullopt : std::optional<int>(found->second);
    if (_manager->is_running() && _mic_index) _manager->set_mic(*_mic_index);
    _saved_device = name;
    _save_config();
}

}  // namespace quillmere
