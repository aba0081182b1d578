#include <exception>
#include <optional>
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
    const config_store::ConfigLoad file = _settings_store.load();
    for (const std::string& line : file.report) _log(line);
    auto loaded = settings_from_document(
        file.document, [this](const nlohmann::ordered_json& token) { return _settings_store.open_password_token(token); });
    _saved_device = std::move(loaded.state.input_device);
    _meter_visible = loaded.state.meter_visible;
    _encoders = std::move(loaded.state.encoders);
    if (loaded.key_problem) {
        // Once per start: the passwords stay empty in the window, their stored tokens are kept.
        _log("Stored passwords could not be opened and are kept as they are until the key file is mended: " +
             *loaded.key_problem);
    }
    if (loaded.lost_anything()) {
        // Start-up saves at once (the device choice, the first encoder): what the file said is
        // copied aside first, so a hand edit the program could not use is never simply gone.
        try {
            _log("The settings file " + file.path.string() + " holds values this program cannot use as written; " +
                 "it is kept as it was in " + config_store::keep_original(file).string() + ".");
        } catch (const std::exception& failure) {
            _log("The settings file " + file.path.string() + " holds values this program cannot use as written, " +
                 "and could not be copied aside (" + failure.what() + "); the next save replaces them.");
        }
    }
    for (const SettingsNote& note : loaded.notes) _log(note.line);
    _refresh_encoder_list();
    _apply_meter_visibility();
}

void MainFrame::_save_config() {
    // A password the user has entered replaces a stored one this key could not read, for good:
    // emptying the field later means no password, not the old token back.
    for (const EncoderConfigPtr& encoder : _encoders) {
        if (!encoder->password.empty()) encoder->unopened_password_token.clear();
    }
    // A save that fails leaves the file as it was (it is replaced whole or not at all) and the
    // change in memory. It is reported here rather than thrown: the start-up's own saves (the
    // device choice, the first encoder) would otherwise keep the program from starting at all
    // when the settings folder cannot be written.
    try {
        const SettingsState state{_saved_device, _meter_visible, _encoders};
        const auto document = settings_to_document(state, [this](const std::optional<std::string>& password) {
            return _settings_store.encrypt_password(password);
        });
        for (const std::string& line : _settings_store.save(document)) _log(line);
    } catch (const std::exception& failure) {
        _log(std::string("Settings save error: ") + failure.what());
    }
}

}  // namespace quillmere
