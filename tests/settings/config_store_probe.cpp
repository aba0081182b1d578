// Runs one settings store call named on the command line, so that tests can run the store from a
// program folder of their choosing and kill it part-way:
//   load                      prints the loaded document, then each line of its report on a line
//                             of its own
//   save <file>               saves the document held in <file>; prints each line of its report
//   load-then-save <file>     as the program's window does at start: one store loads (printing
//                             each line of its report), then saves the document held in <file>
//   save-forever <a> <b>      saves the documents in <a> and <b> in turn until killed; prints
//                             "saving" once the documents are read
//   encrypt <text>            prints the token
//   decrypt <token>           prints the password
//   paths                     prints the settings file path and the key file path
//   replace-self-then-paths   replaces its own executable file by another file, as an upgrade
//                             does, then prints the paths as `paths` does
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/paths.h"
#include "settings/config_store.h"

namespace {

nlohmann::ordered_json document_in(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return nlohmann::ordered_json::parse(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

}  // namespace

int main(int argc, char** argv) {
    namespace store = quillmere::config_store;
    // As the program's entry does: the folder is known before anything can replace the file.
    const auto own_file = quillmere::platform::program_folder() / "config_store_probe";
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "load" && argc == 2) {
            const auto loaded = store::load_config();
            std::cout << loaded.document.dump();
            for (const std::string& line : loaded.report) std::cout << '\n' << line;
        } else if (command == "save" && argc == 3) {
            for (const std::string& line : store::save_config(document_in(argv[2]))) std::cout << line << '\n';
        } else if (command == "load-then-save" && argc == 3) {
            store::SettingsStore settings;
            for (const std::string& line : settings.load().report) std::cout << line << '\n';
            for (const std::string& line : settings.save(document_in(argv[2]))) std::cout << line << '\n';
        } else if (command == "save-forever" && argc == 4) {
            const auto first = document_in(argv[2]);
            const auto second = document_in(argv[3]);
            std::cout << "saving" << std::endl;
            for (;;) {
                store::save_config(first);
                store::save_config(second);
            }
        } else if (command == "encrypt" && argc == 3) {
            std::cout << store::encrypt_password(std::string(argv[2]));
        } else if (command == "decrypt" && argc == 3) {
            std::cout << store::decrypt_password(std::string(argv[2]));
        } else if (command == "replace-self-then-paths" && argc == 2) {
            std::filesystem::remove(own_file);
            std::ofstream(own_file, std::ios::binary) << "replaced";
            std::cout << store::detail::_config_path().string() << '\n'
                      << store::detail::_key_path().string() << '\n';
        } else if (command == "paths" && argc == 2) {
            std::cout << store::detail::_config_path().string() << '\n'
                      << store::detail::_key_path().string() << '\n';
        } else {
            std::cerr << "usage: config_store_probe load|save FILE|load-then-save FILE|save-forever A B|encrypt TEXT|decrypt TOKEN|paths|replace-self-then-paths\n";
            return 2;
        }
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        std::cout << "error: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
