#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/config_store.h"
#include "engine/encoder_config.h"

// The settings document (the JSON kept in config.json) and the main window's state it stands
// for, both ways. The window's _save_config and _load_config are thin wrappers around these.
namespace quillmere {

// The window state that the settings document holds.
struct SettingsState {
    std::optional<std::string> input_device;  // the device chosen last; none while none was ever chosen
    bool meter_visible = true;
    std::vector<EncoderConfigPtr> encoders;  // in encoder-index order
};

// Something the loader could not take as the file wrote it, as one log line. `lost`: the value
// is dropped or replaced, so the next save would write the file without it; otherwise nothing
// the file says is lost (a number written as text is read as the number; a stored password
// that cannot be read is kept as it is).
struct SettingsNote {
    std::string line;
    bool lost = false;
};

struct LoadedSettings {
    SettingsState state;
    // The key file's failure, when stored passwords could not be decrypted because of it; those
    // records hold their tokens (EncoderConfig::unopened_password_token). For telling the user.
    std::optional<std::string> key_problem;
    // In the document's order.
    std::vector<SettingsNote> notes;
    bool lost_anything() const;
};

using PasswordEncryptor = std::function<std::string(const std::optional<std::string>&)>;
// The password a stored value holds: the empty text for an empty value, none when the key
// cannot open it. Throws config_store::KeyFileError.
using PasswordOpener = std::function<std::optional<std::string>(const nlohmann::ordered_json&)>;

// The document for `state`: input_device, meter_visible, encoders; 16 members for a remote encoder,
// 12 for a local one. Passwords are encrypted while the entries are built, so a failing encryption
// (config_store::KeyFileError) goes up before anything could be written. A record without a
// password that holds a token its key could not open writes that token back unchanged.
nlohmann::ordered_json settings_to_document(const SettingsState& state,
                                            const PasswordEncryptor& encrypt = &config_store::encrypt_password);

// The state that `document` describes. Members are found by exact name; an absent member takes
// its default. Documents of another shape never fail, and each thing not taken as written is a
// note naming the encoder, the member, what the file held and what is used instead:
//  - a top level that is not an object reads as the default document (no device, meter shown,
//    no encoders);
//  - `encoders` that is not an array reads as no encoders; an element that is not an object
//    holds no encoder and is left out;
//  - a member whose value has the wrong JSON type reads as absent; an integer member also takes
//    a number with an integral value in range, and text that is exactly such a number (noted,
//    nothing lost); `vbr_quality` also takes null, `input_device` and `password_enc` null too;
//  - a member of no known name is left out;
//  - a stored password the key cannot open loads as the empty password and its token stays in
//    the record (noted, nothing lost).
// Failures of the key file are reported in the result, never thrown; `document` is not copied.
LoadedSettings settings_from_document(const nlohmann::ordered_json& document,
                                      const PasswordOpener& open_token = &config_store::open_password_token);

}  // namespace quillmere
