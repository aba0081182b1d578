// Any bytes as the content of config.json, read the way the program reads it: parsed like
// load_config, turned into records with the real password decryption (a real key file in a
// private APPDATA), then written and read again. Besides crashes and sanitizer reports it
// checks that a document the program wrote reads back to the same document.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "settings/config_store.h"
#include "settings/settings_document.h"

namespace {

using nlohmann::ordered_json;
namespace store = quillmere::config_store;

// A reversible stand-in for the cipher, so that the round trip can be compared exactly.
std::string mark(const std::optional<std::string>& password) { return password && !password->empty() ? "pw:" + *password : ""; }
std::optional<std::string> unmark(const ordered_json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty()) return std::string();
    if (text.rfind("pw:", 0) == 0) return text.substr(3);
    return std::nullopt;  // not "ours": kept as it stands, like a token the key cannot open
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto folder = std::filesystem::temp_directory_path() / ("quillmere-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    static const std::filesystem::path to_remove = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(to_remove, ignored);
    });
    ::setenv("APPDATA", folder.c_str(), 1);
    store::encrypt_password("makes the key file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto document = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return 0;

    const auto loaded = quillmere::settings_from_document(document);
    if (loaded.key_problem) std::abort();  // the key file is sound: no token may blame it

    const auto written = quillmere::settings_to_document(quillmere::settings_from_document(document, unmark).state, mark);
    const auto again = quillmere::settings_to_document(quillmere::settings_from_document(written, unmark).state, mark);
    if (written != again) std::abort();
    if (ordered_json::parse(store::settings_file_text(written)) != written) std::abort();
    return 0;
}
