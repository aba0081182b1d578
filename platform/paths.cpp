#include "platform/paths.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace quillmere::platform {

namespace {

std::filesystem::path find_program_folder() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetModuleFileNameW");
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::weakly_canonical(std::filesystem::path(buffer)).parent_path();
#else
    // /proc/self/exe is a link to the executable; canonical() resolves it and every link above it.
    return std::filesystem::canonical("/proc/self/exe").parent_path();
#endif
}

// The value of `name`, or none when it is unset or empty.
const char* environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0' ? nullptr : value;
}

#ifndef _WIN32
// $HOME, or the account's home folder when HOME is unset or empty; none when neither is known.
const char* home_folder(std::vector<char>& buffer, passwd& entry) {
    if (const char* home = environment_value("HOME")) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return nullptr;
    return found->pw_dir != nullptr && *found->pw_dir != '\0' ? found->pw_dir : nullptr;
}
#endif

}  // namespace

std::filesystem::path program_folder() {
    // A failure is not kept: the next call tries again.
    static const std::filesystem::path folder = find_program_folder();
    return folder;
}

std::filesystem::path per_user_folder() {
    if (const char* appdata = environment_value("APPDATA")) return std::filesystem::path(appdata) / PRODUCT_FOLDER_NAME;
#ifdef _WIN32
    return program_folder();
#else
    if (const char* config_home = environment_value("XDG_CONFIG_HOME")) {
        return std::filesystem::path(config_home) / PRODUCT_FOLDER_NAME;
    }
    std::vector<char> buffer;
    passwd entry{};
    if (const char* home = home_folder(buffer, entry)) return std::filesystem::path(home) / ".config" / PRODUCT_FOLDER_NAME;
    // No home folder at all (a bare service account): the one folder still known.
    return program_folder();
#endif
}

const char* encoder_tool_file_name() {
#ifdef _WIN32
    return "ffmpeg.exe";
#else
    return "ffmpeg";
#endif
}

}  // namespace quillmere::platform
