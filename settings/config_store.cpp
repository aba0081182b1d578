#include "settings/config_store.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "engine/encoder_formats.h"
#include "engine/local_time.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace quillmere::config_store {

namespace {

using nlohmann::ordered_json;

// The time in the name of a settings file put aside: sorts by date, and is valid in file names everywhere.
constexpr const char* ASIDE_TIMESTAMP_FORMAT = "YYYY-MM-DD_HH-mm-ss";

bool file_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// A settings file as read: its document, or why it cannot be used.
struct SettingsRead {
    std::optional<ordered_json> document;
    std::string problem;
    std::string text;  // the bytes read, when they hold a document
};

SettingsRead read_settings_file(const std::filesystem::path& path) {
    std::string text;
    try {
        text = platform::read_regular_file(path, MAX_CONFIG_BYTES);
    } catch (const platform::UnreadableFile& refusal) {
        return {std::nullopt, refusal.reason(), {}};
    }
    // The parser rejects text that is not UTF-8, so no separate check is needed here.
    auto document = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return {std::nullopt, "not valid JSON", {}};
    return {std::move(document), {}, std::move(text)};
}

std::string aside_name(const std::filesystem::path& path, const char* suffix, int attempt) {
    std::string name = path.filename().string() + suffix + format_timestamp(ASIDE_TIMESTAMP_FORMAT, local_now());
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name;
}

// Puts something under a new name beside `path`, never over another file: `place` is tried
// with config.json<suffix><timestamp>, then with -2, -3, ... appended, and says false (or throws
// std::errc::file_exists) when that name is taken. Gives the name it took.
template <typename Place>
std::filesystem::path place_beside(const std::filesystem::path& path, const char* suffix, Place&& place) {
    constexpr int ATTEMPTS = 100;
    for (int attempt = 1;; ++attempt) {
        const auto aside = path.parent_path() / aside_name(path, suffix, attempt);
        try {
            if (place(aside)) return aside;
        } catch (const std::system_error& failure) {
            if (failure.code() != std::errc::file_exists) throw;
        }
        if (attempt == ATTEMPTS) throw std::system_error(std::make_error_code(std::errc::file_exists), aside.string());
    }
}

// Moves a settings file that cannot be used out of the way. Gives the new path; throws
// std::system_error when it cannot be renamed.
std::filesystem::path set_aside(const std::filesystem::path& path) {
    return place_beside(path, UNREADABLE_SUFFIX, [&](const std::filesystem::path& aside) {
        platform::rename_without_replacing(path, aside);
        return true;
    });
}

std::string set_aside_line(const std::filesystem::path& path, const std::string& problem,
                           const std::filesystem::path& aside) {
    return "The settings file " + path.string() + " could not be read (" + problem + "); it was renamed to " +
           aside.string() + " and the default settings are used.";
}

std::string kept_text(const std::filesystem::path& path, const std::string& problem, const std::system_error& failure) {
    return "The settings file " + path.string() + " could not be read (" + problem + ") nor renamed aside (" +
           failure.code().message() + ")";
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The sequence length, the lead byte's payload bits and the smallest code point that needs it.
        struct Form {
            unsigned char mask, pattern;
            std::size_t length;
            std::uint32_t smallest;
        };
        static constexpr Form forms[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
        const Form* form = nullptr;
        for (const auto& candidate : forms) {
            if ((lead & candidate.mask) == candidate.pattern) form = &candidate;
        }
        if (form == nullptr) return false;
        const std::size_t length = form->length;
        const std::uint32_t smallest = form->smallest;
        std::uint32_t code = lead & static_cast<unsigned char>(~form->mask);
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The values that count as "nothing stored": null, "", false, 0, [] and {}.
bool is_empty_value(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::null:
            return true;
        case ordered_json::value_t::string:
            return value.get_ref<const std::string&>().empty();
        case ordered_json::value_t::boolean:
            return !value.get<bool>();
        case ordered_json::value_t::number_integer:
            return value.get<std::int64_t>() == 0;
        case ordered_json::value_t::number_unsigned:
            return value.get<std::uint64_t>() == 0;
        case ordered_json::value_t::number_float:
            return value.get<double>() == 0.0;
        case ordered_json::value_t::array:
        case ordered_json::value_t::object:
            return value.empty();
        default:
            return false;
    }
}

void create_key_file(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) throw KeyFileError("Cannot create the folder of the key file " + path.string() + ": " + error.message());
    try {
        // Another instance may create the file at the same moment; then its key is the one used.
        platform::create_file_once(path, Fernet::generate_key());
    } catch (const std::system_error& failure) {
        throw KeyFileError(std::string("Cannot create the key file: ") + failure.what());
    }
}

// The key in key.bin at `path`, which is created when missing and never replaced.
std::string read_key(const std::filesystem::path& path) {
    std::error_code error;
    const bool present = std::filesystem::exists(path, error);
    if (error) throw KeyFileError("Cannot reach the key file " + path.string() + ": " + error.message());
    if (!present) create_key_file(path);
    std::string key;
    try {
        key = platform::read_regular_file(path, KEY_FILE_BYTES);
    } catch (const platform::UnreadableFile& refusal) {
        throw KeyFileError("Cannot read the key file " + path.string() + ": " + refusal.reason());
    }
    try {
        const Fernet validated(key);  // a key file that holds no key is left as it is, mode included
    } catch (const InvalidFernetKey&) {
        throw KeyFileError("The key file " + path.string() + " holds no valid key");
    }
    try {
        // A key others can read is reported by load_config at start-up; should it be opened up
        // again later, it is quietly put right here.
        platform::make_owner_only(path);
    } catch (const std::system_error&) {
    }
    return key;
}

// The file at `path` as last written, or none when there is no regular file there.
std::optional<SettingsStore::FileStamp> stamp_of(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return SettingsStore::FileStamp{written, size};
}

}  // namespace

namespace detail {

std::filesystem::path _app_root() { return platform::program_folder(); }

std::filesystem::path _appdata_dir() { return platform::per_user_folder(); }

std::filesystem::path _config_path() { return SettingsStore().config_path(); }

std::filesystem::path _key_path() { return SettingsStore().key_path(); }

Fernet _get_cipher() { return Fernet(read_key(_key_path())); }

}  // namespace detail

ordered_json default_document() {
    ordered_json document = ordered_json::object();
    document["input_device"] = nullptr;
    document["encoders"] = ordered_json::array();
    return document;
}

SettingsStore::SettingsStore() : per_user_folder_(detail::_appdata_dir()), key_path_(per_user_folder_ / KEY_FILENAME) {}

std::filesystem::path SettingsStore::config_path() const {
    auto beside_program = detail::_app_root() / CONFIG_FILENAME;
    if (kept_beside_program_ || file_exists(beside_program)) return beside_program;
    return per_user_folder_ / CONFIG_FILENAME;
}

ConfigLoad SettingsStore::load() {
    ConfigLoad loaded{default_document(), {}, {}, {}};
    const auto path = config_path();
    settings_stamp_.reset();
    if (file_exists(path)) {
        SettingsRead read = read_settings_file(path);
        if (read.document) {
            loaded.document = std::move(*read.document);
            loaded.path = path;
            loaded.text = std::move(read.text);
            settings_stamp_ = stamp_of(path);
            settings_stamp_path_ = path;
        } else {
            // The defaults go on, but the first save must not replace what the file holds.
            try {
                loaded.report.push_back(set_aside_line(path, read.problem, set_aside(path)));
                // A portable copy keeps its settings beside it: the file just renamed there was
                // the one chosen, so this run's saves go there and the next start finds them.
                if (path == detail::_app_root() / CONFIG_FILENAME) kept_beside_program_ = true;
            } catch (const std::system_error& failure) {
                loaded.report.push_back(kept_text(path, read.problem, failure) +
                                        "; the default settings are used and no save will replace it.");
            }
        }
    }
    const auto& key = key_path_;
    try {
        if (platform::make_owner_only(key)) {
            loaded.report.push_back("The key file " + key.string() +
                                    " could be read by other users; it is now readable by its owner only.");
        }
    } catch (const std::system_error& failure) {
        if (file_exists(key)) {
            loaded.report.push_back("The key file " + key.string() +
                                    " can be read by other users and could not be made owner-only: " +
                                    failure.code().message() + ".");
        }
    }
    return loaded;
}

std::filesystem::path keep_original(const ConfigLoad& loaded) {
    // A copy, not a rename: the file stays where it is, so a settings file kept beside the
    // program is still the one the next save writes.
    return place_beside(loaded.path, ORIGINAL_SUFFIX, [&](const std::filesystem::path& aside) {
        return platform::create_file_once(aside, loaded.text);
    });
}

std::string settings_file_text(const ordered_json& data) {
    std::string text = data.dump(2, ' ', /*ensure_ascii=*/true, ordered_json::error_handler_t::strict);
#ifdef _WIN32
    // Every line break in the text is one the layout put there; line breaks inside strings are escaped.
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    text = std::move(crlf);
#endif
    return text;
}

std::vector<std::string> SettingsStore::save(const ordered_json& data) {
    const auto path = config_path();
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::string> report;
    // The file this store last read or wrote, unchanged since, holds a document: it needs no
    // reading again. Any other file there is read first, so one that cannot be used is set aside.
    const bool known = settings_stamp_ && settings_stamp_path_ == path && stamp_of(path) == settings_stamp_;
    if (!known && file_exists(path)) {
        const SettingsRead read = read_settings_file(path);
        if (!read.document) {
            try {
                report.push_back(set_aside_line(path, read.problem, set_aside(path)));
            } catch (const std::system_error& failure) {
                throw SettingsFileKept(kept_text(path, read.problem, failure) + "; the settings were not saved over it.");
            }
        }
    }
    settings_stamp_.reset();
    platform::replace_file_atomically(path, settings_file_text(data));
    settings_stamp_ = stamp_of(path);
    settings_stamp_path_ = path;
    return report;
}

const Fernet& SettingsStore::cipher() {
    // key.bin is never replaced by the program; should anyone else replace or remove it while
    // the program runs, it is read (or made) again, as on every call before the key was kept.
    const auto now = stamp_of(key_path_);
    if (cipher_ && now && now == key_stamp_) return *cipher_;
    cipher_.reset();
    cipher_ = std::make_unique<Fernet>(read_key(key_path_));
    key_stamp_ = stamp_of(key_path_);
    return *cipher_;
}

std::string SettingsStore::encrypt_password(const std::optional<std::string>& password) {
    if (!password || password->empty()) return {};
    return cipher().encrypt(*password);
}

std::optional<std::string> SettingsStore::open_password_token(const ordered_json& token) {
    if (is_empty_value(token)) return std::string();
    const Fernet& key = cipher();
    if (!token.is_string()) return std::nullopt;
    auto password = key.decrypt(token.get_ref<const std::string&>());
    if (!password || !is_valid_utf8(*password)) return std::nullopt;
    return password;
}

ConfigLoad load_config() { return SettingsStore().load(); }

std::vector<std::string> save_config(const ordered_json& data) { return SettingsStore().save(data); }

std::string encrypt_password(const std::optional<std::string>& password) {
    return SettingsStore().encrypt_password(password);
}

std::optional<std::string> open_password_token(const ordered_json& token) {
    return SettingsStore().open_password_token(token);
}

std::string decrypt_password(const ordered_json& token) { return open_password_token(token).value_or(std::string()); }

}  // namespace quillmere::config_store
