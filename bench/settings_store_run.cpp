// The settings store's file traffic as the main window causes it: the start-up load (the
// document and every stored password), then `saves` saves of the whole document with its
// passwords encrypted, as each change a user makes saves. bench/settings_reads.sh runs it under
// strace and counts the opens of config.json and key.bin.
//
// Usage: settings_store_run SAVES   (APPDATA names the per-user folder's parent, as for the program)
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "settings/config_store.h"
#include "settings/settings_document.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: settings_store_run SAVES\n";
        return 2;
    }
    const int saves = std::atoi(argv[1]);
    // As the window does: one store for the whole run.
    quillmere::config_store::SettingsStore store;
    const auto file = store.load();
    const quillmere::LoadedSettings loaded = quillmere::settings_from_document(
        file.document, [&](const nlohmann::ordered_json& token) { return store.open_password_token(token); });
    for (int i = 0; i < saves; ++i) {
        store.save(quillmere::settings_to_document(
            loaded.state, [&](const std::optional<std::string>& password) { return store.encrypt_password(password); }));
    }
    std::cout << loaded.state.encoders.size() << " encoders loaded, " << saves << " saves\n";
    return 0;
}
