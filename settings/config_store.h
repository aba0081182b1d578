#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/fernet.h"

// The settings store: where config.json and key.bin live, how the settings document is read and
// written, and the password tokens. SettingsStore keeps what it worked out for its life (the
// program's window holds one); the free functions below do the same work once per call, each
// with a store of its own, so they work the file locations out again and read key.bin again.
namespace quillmere::config_store {

inline constexpr const char* CONFIG_FILENAME = "config.json";
inline constexpr const char* KEY_FILENAME = "key.bin";
// The most a settings file is read to: far beyond any real settings (an encoder takes well under
// 1 KiB), small enough that a file that is not ours cannot exhaust the memory.
inline constexpr std::size_t MAX_CONFIG_BYTES = 16u * 1024u * 1024u;
// A Fernet key is exactly this long; a key file holds nothing else.
inline constexpr std::size_t KEY_FILE_BYTES = 44;
// What a settings file that cannot be read or parsed is renamed to, in its own folder:
// config.json.unreadable-<YYYY-MM-DD_HH-mm-ss>, with -2, -3, ... when that name is taken.
inline constexpr const char* UNREADABLE_SUFFIX = ".unreadable-";
// What a copy of a settings file is named, in the same way, when the load had to drop or replace
// some of what it says: config.json.original-<YYYY-MM-DD_HH-mm-ss>, with -2, -3, ...
inline constexpr const char* ORIGINAL_SUFFIX = ".original-";

// key.bin cannot be read, created or written, or holds no valid key. Its own type, so that the
// caller can tell the user about the key apart from other failures; the file is never touched.
class KeyFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A save was refused: the settings file there cannot be read or parsed and could not be renamed
// aside, and replacing it would lose whatever it holds. The message names the file and both
// reasons; the file is left as it is.
class SettingsFileKept : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What load_config gives: the document, and the lines the user must read in the log, in order
// (empty when all was well). Each line stands alone:
//  - the settings file could not be read or parsed and was renamed aside: names the new file;
//  - it could not be renamed either: the defaults are used and no save will replace it;
//  - key.bin could be read by other users and was made owner-only (or could not be).
struct ConfigLoad {
    nlohmann::ordered_json document;
    std::vector<std::string> report;
    // The file the document was read from and its bytes as read; empty for the default document.
    std::filesystem::path path;
    std::string text;
};

// What ConfigLoad reports, and the rules of every operation, are those of the free functions of
// the same names below. A store resolves the per-user folder and key.bin's place when it is made,
// and reads key.bin once, at the first password that needs it, keeping the key; key.bin is read
// again only when it was changed or removed since. Two facts are still looked up at every call:
// where the settings file is (a config.json put beside the program while it runs is used from
// then on; one there that the load renamed aside keeps the settings there for the store's life),
// and whether the file there is the one this store last read or wrote (its time and size): only
// another file is read before a save replaces it, so one damaged meanwhile is still set aside
// rather than overwritten.
class SettingsStore {
public:
    SettingsStore();

    std::filesystem::path config_path() const;
    const std::filesystem::path& key_path() const { return key_path_; }

    ConfigLoad load();
    std::vector<std::string> save(const nlohmann::ordered_json& data);
    std::string encrypt_password(const std::optional<std::string>& password);
    std::optional<std::string> open_password_token(const nlohmann::ordered_json& token);

    struct FileStamp {
        std::filesystem::file_time_type written;
        std::uintmax_t size = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

private:
    const Fernet& cipher();

    std::filesystem::path per_user_folder_;
    std::filesystem::path key_path_;
    std::unique_ptr<Fernet> cipher_;
    std::optional<FileStamp> key_stamp_;
    // The settings file as this store last read or wrote it.
    std::filesystem::path settings_stamp_path_;
    std::optional<FileStamp> settings_stamp_;
    // The settings file beside the program was chosen at load and had to be renamed aside:
    // the settings stay beside the program although no file is there until the next save.
    bool kept_beside_program_ = false;
};

// The store's answers one at a time, each worked out afresh at every call. Not for callers: the
// store builds on the first two, and the tests look at each on its own.
namespace detail {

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
// it is missing, and never replaces one that exists. Reads only a regular file of at most
// KEY_FILE_BYTES, without blocking; takes others' access away from it. Throws KeyFileError.
Fernet _get_cipher();

}  // namespace detail

// {"input_device": null, "encoders": []}, a new value on every call.
nlohmann::ordered_json default_document();

// The settings document from the settings file as it stands, of whatever JSON shape; a new
// default document when the file is missing. A settings file that exists but cannot be read
// (not a regular file, larger than MAX_CONFIG_BYTES, refused by the system) or parsed (not UTF-8,
// not JSON) is renamed aside and the default document given, so that the first save cannot
// overwrite it; the report says so. Also makes an existing key.bin owner-only (reported).
// Creates no file.
ConfigLoad load_config();

// Keeps the settings file as `loaded` read it, in a new owner-only file beside it named with
// ORIGINAL_SUFFIX, for a load that had to drop or replace some of its values: the next save writes
// the file over. Gives the copy's path; throws std::system_error when it cannot be written.
std::filesystem::path keep_original(const ConfigLoad& loaded);

// The file text of `data`: two-space indentation, members in the document's order, every
// non-ASCII character as \u escapes, the platform's line ends, no line end after the last brace.
// Throws nlohmann::json::type_error for strings that are not valid UTF-8.
std::string settings_file_text(const nlohmann::ordered_json& data);

// Replaces the settings file with `data`, creating missing folders. The file is replaced
// atomically and is owner-only, so a failed or interrupted save leaves the previous file whole.
// A settings file there that cannot be read or parsed is first renamed aside as load_config does
// (the returned lines say so, as load_config's report); when it cannot be renamed, nothing is
// written and SettingsFileKept is thrown, at every save until it can. Every failure goes up.
std::vector<std::string> save_config(const nlohmann::ordered_json& data);

// The token text for `password`, or the empty text (without touching key.bin) for none or an
// empty password. Throws KeyFileError when key.bin is unusable.
std::string encrypt_password(const std::optional<std::string>& password);

// The password in a stored value: the empty text for an empty value (null, "", false, 0, [], {}:
// key.bin is not touched); none for anything this key cannot open (a token made under another key
// or altered, no token at all, not text, not UTF-8). Throws KeyFileError when key.bin is unusable.
std::optional<std::string> open_password_token(const nlohmann::ordered_json& token);

// The password from a stored value: the empty text for an empty value (null, "", false, 0, [],
// {}: key.bin is not touched), and for anything that is not a token made under our key or does
// not decode as UTF-8. Throws KeyFileError when key.bin is unusable.
std::string decrypt_password(const nlohmann::ordered_json& token);

}  // namespace quillmere::config_store
