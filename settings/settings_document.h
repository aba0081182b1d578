#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// Stored password tokens that could not be opened at load because key.bin was unusable. They are
// written back unchanged, in place of the empty password the record holds, by every save until the
// record gets a password of its own: a damaged or unreadable key file then costs no stored
// password once it is mended. Kept by record identity, so removing or reordering encoders is safe.
class HeldTokens {
public:
    void hold(const EncoderConfigPtr& record, std::string token);
    // The token held for this very record, or null.
    const std::string* find(const EncoderConfig& record) const;
    bool empty() const { return tokens_.empty(); }

private:
    std::vector<std::pair<std::weak_ptr<const EncoderConfig>, std::string>> tokens_;
};

struct LoadedSettings {
    SettingsState state;
    // The key file's failure, when stored passwords could not be decrypted because of it; those
    // passwords load as the empty text and their tokens are held. For telling the user.
    std::optional<std::string> key_problem;
    HeldTokens held_tokens;
};

using PasswordEncryptor = std::function<std::string(const std::optional<std::string>&)>;
using PasswordDecryptor = std::function<std::string(const nlohmann::ordered_json&)>;

// The document for `state`: input_device, meter_visible, encoders; 16 members for a remote encoder,
// 12 for a local one. Passwords are encrypted while the entries are built, so a failing encryption
// (config_store::KeyFileError) goes up before anything could be written.
nlohmann::ordered_json settings_to_document(const SettingsState& state, const HeldTokens& held = {},
                                            const PasswordEncryptor& encrypt = &config_store::encrypt_password);

// The state that `document` describes. Members are found by exact name; unknown ones are ignored;
// an absent member takes its default. Documents of another shape never fail:
//  - a top level that is not an object reads as the default document (no device, meter shown,
//    no encoders);
//  - `encoders` that is not an array reads as no encoders; an element that is not an object
//    holds no encoder and is skipped;
//  - a member whose value has the wrong JSON type reads as absent (an integer member also takes
//    a number with an integral value in range, and `vbr_quality` also null).
// Failures of the key file are reported in the result, never thrown; `document` is not copied.
LoadedSettings settings_from_document(const nlohmann::ordered_json& document,
                                      const PasswordDecryptor& decrypt = &config_store::decrypt_password);

}  // namespace quillmere
