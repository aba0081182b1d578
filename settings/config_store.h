#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "settings/fernet.h"

// The settings store: where config.json and key.bin live, how the settings document is read and
// written, and the password tokens. Free functions without state: every call works the file
// locations out again and every password call reads the key file again.
namespace quillmere::config_store {

inline constexpr const char* CONFIG_FILENAME = "config.json";
inline constexpr const char* KEY_FILENAME = "key.bin";

// key.bin cannot be read, created or written, or holds no valid key. Its own type, so that the
// caller can tell the user about the key apart from other failures; the file is never touched.
class KeyFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program folder.
std::filesystem::path _app_root();

// The per-user folder, platform::per_user_folder(): the same folder as the encoder tool's.
// Creates nothing.
std::filesystem::path _appdata_dir();

// config.json in the program folder when such a file exists right now, else in the per-user folder.
std::filesystem::path _config_path();

// key.bin in the per-user folder, also when config.json lies in the program folder.
std::filesystem::path _key_path();

// A cipher over the key in key.bin; creates key.bin (owner-only, written whole or not at all) when
// it is missing, and never replaces one that exists. Throws KeyFileError.
Fernet _get_cipher();

// {"input_device": null, "encoders": []}, a new value on every call.
nlohmann::ordered_json default_document();

// The settings document from the settings file as it stands, of whatever JSON shape; a new
// default document when the file is missing, unreadable, not UTF-8 or not JSON. Reading never
// changes or creates a file.
nlohmann::ordered_json load_config();

// The file text of `data`: two-space indentation, members in the document's order, every
// non-ASCII character as \u escapes, the platform's line ends, no line end after the last brace.
// Throws nlohmann::json::type_error for strings that are not valid UTF-8.
std::string settings_file_text(const nlohmann::ordered_json& data);

// Replaces the settings file with `data`, creating missing folders. The file is replaced
// atomically and is owner-only, so a failed or interrupted save leaves the previous file whole.
// Every failure goes up.
void save_config(const nlohmann::ordered_json& data);

// The token text for `password`, or the empty text (without touching key.bin) for none or an
// empty password. Throws KeyFileError when key.bin is unusable.
std::string encrypt_password(const std::optional<std::string>& password);

// The password from a stored value: the empty text for an empty value (null, "", false, 0, [],
// {}: key.bin is not touched), and for anything that is not a token made under our key or does
// not decode as UTF-8. Throws KeyFileError when key.bin is unusable.
std::string decrypt_password(const nlohmann::ordered_json& token);

}  // namespace quillmere::config_store
