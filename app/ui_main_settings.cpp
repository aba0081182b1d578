#include <exception>
#include <string>
#include <utility>

#include "settings/config_store.h"
#include "settings/settings_document.h"
#include "app/ui_main.h"

// The window's state to and from the settings document; the document's shape is settings_document's,
// the file's place and text form the store's.

namespace quillmere {

void MainFrame::_load_config() {
    // A settings file that could not be used has been renamed aside (or is kept, and no save will
    // replace it); the user must hear of it, and of a key file that others could read.
    const config_store::ConfigLoad file = config_store::load_config();
    for (const std::string& line : file.report) _log(line);
    auto loaded = settings_from_document(file.document);
    _saved_device = std::move(loaded.state.input_device);
    _meter_visible = loaded.state.meter_visible;
    _encoders = std::move(loaded.state.encoders);
    _held_tokens = std::move(loaded.held_tokens);
    if (loaded.key_problem) {
        // Once per start: the passwords stay empty in the window, their stored tokens are kept.
        _log("Stored passwords could not be opened and are kept as they are until the key file is mended: " +
             *loaded.key_problem);
    }
    _refresh_encoder_list();
    _apply_meter_visibility();
}

void MainFrame::_save_config() {
    // A save that fails leaves the file as it was (it is replaced whole or not at all) and the
    // change in memory. It is reported here rather than thrown: the start-up's own saves (the
    // device choice, the first encoder) would otherwise keep the program from starting at all
    // when the settings folder cannot be written.
    try {
        const SettingsState state{_saved_device, _meter_visible, _encoders};
        for (const std::string& line : config_store::save_config(settings_to_document(state, _held_tokens))) _log(line);
    } catch (const std::exception& failure) {
        _log(std::string("Settings save error: ") + failure.what());
    }
}

}  // namespace quillmere
