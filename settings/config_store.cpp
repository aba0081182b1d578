#include "settings/config_store.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace quillmere::config_store {

namespace {

using nlohmann::ordered_json;

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return content;
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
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

}  // namespace

std::filesystem::path _app_root() { return platform::program_folder(); }

std::filesystem::path _appdata_dir() { return platform::per_user_folder(); }

std::filesystem::path _config_path() {
    auto beside_program = _app_root() / CONFIG_FILENAME;
    if (file_exists(beside_program)) return beside_program;
    return _appdata_dir() / CONFIG_FILENAME;
}

std::filesystem::path _key_path() { return _appdata_dir() / KEY_FILENAME; }

Fernet _get_cipher() {
    const auto path = _key_path();
    std::error_code error;
    const bool present = std::filesystem::exists(path, error);
    if (error) throw KeyFileError("Cannot reach the key file " + path.string() + ": " + error.message());
    if (!present) create_key_file(path);
    const auto key = read_whole_file(path);
    if (!key) throw KeyFileError("Cannot read the key file " + path.string());
    try {
        return Fernet(*key);
    } catch (const InvalidFernetKey&) {
        throw KeyFileError("The key file " + path.string() + " holds no valid key");
    }
}

ordered_json default_document() {
    ordered_json document = ordered_json::object();
    document["input_device"] = nullptr;
    document["encoders"] = ordered_json::array();
    return document;
}

ordered_json load_config() {
    const auto path = _config_path();
    if (!file_exists(path)) return default_document();
    const auto text = read_whole_file(path);
    if (!text) return default_document();
    // The parser rejects text that is not UTF-8, so no separate check is needed here.
    auto document = ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return default_document();
    return document;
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

void save_config(const ordered_json& data) {
    const auto path = _config_path();
    std::filesystem::create_directories(path.parent_path());
    platform::replace_file_atomically(path, settings_file_text(data));
}

std::string encrypt_password(const std::optional<std::string>& password) {
    if (!password || password->empty()) return {};
    return _get_cipher().encrypt(*password);
}

std::string decrypt_password(const ordered_json& token) {
    if (is_empty_value(token)) return {};
    const Fernet cipher = _get_cipher();
    if (!token.is_string()) return {};
    auto password = cipher.decrypt(token.get_ref<const std::string&>());
    if (!password || !is_valid_utf8(*password)) return {};
    return std::move(*password);
}

}  // namespace quillmere::config_store
