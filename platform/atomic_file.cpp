#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#endif

namespace quillmere::platform {

namespace {

std::filesystem::path folder_of(const std::filesystem::path& target) {
    const auto parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

#ifdef _WIN32

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what + " " + path.string());
}

std::filesystem::path write_temp_beside(const std::filesystem::path& target, std::string_view content) {
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(folder_of(target).c_str(), L"qmr", 0, name) == 0) fail("cannot create a file beside", target);
    const std::filesystem::path temp(name);
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        fail("cannot open", temp);
    }
    bool ok = true;
    while (ok && !content.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 20));
        ok = WriteFile(file, content.data(), chunk, &written, nullptr) != 0;
        content.remove_prefix(written);
    }
    ok = ok && FlushFileBuffers(file) != 0;
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(name);
        SetLastError(error);
        fail("cannot write", temp);
    }
    return temp;
}

void discard(const std::filesystem::path& temp) { DeleteFileW(temp.c_str()); }

#else

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

void discard(const std::filesystem::path& temp) { ::unlink(temp.c_str()); }

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::filesystem::path write_temp_beside(const std::filesystem::path& target, std::string_view content) {
    const std::string pattern = (folder_of(target) / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Close-on-exec: encoder processes started meanwhile by other threads must not inherit it.
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) fail("cannot create a file beside", target);
    const std::filesystem::path temp(name.data());
    const bool ok = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && write_all(fd.get(), content) &&
                    ::fsync(fd.get()) == 0 && fd.close() == 0;
    if (!ok) {
        const int error = errno;
        discard(temp);
        errno = error;
        fail("cannot write", temp);
    }
    return temp;
}

// Makes the new name itself survive a crash. Best effort: the content is already in place.
void sync_folder(const std::filesystem::path& target) {
    FileDescriptor folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

#endif

// The file a chain of symbolic links ends at (`target` itself when it is no link). A settings
// file kept as a link into a dotfiles repository or a synced folder must stay a link: the file
// it leads to is the one replaced, with its temporary file beside it, on its own file system.
std::filesystem::path link_destination(const std::filesystem::path& target) {
    // As many hops as the system itself follows before it gives up with ELOOP.
    constexpr int MAX_LINK_HOPS = 40;
    std::filesystem::path current = target;
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) throw std::system_error(error, "cannot read the link " + current.string());
        current = next.is_absolute() ? next : folder_of(current) / next;
    }
    throw std::system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels),
                            "cannot replace " + target.string());
}

}  // namespace

void replace_file_atomically(const std::filesystem::path& link_or_file, std::string_view content) {
    const auto target = link_destination(link_or_file);
    const auto temp = write_temp_beside(target, content);
#ifdef _WIN32
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        discard(temp);
        SetLastError(error);
        fail("cannot replace", target);
    }
#else
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        discard(temp);
        errno = error;
        fail("cannot replace", target);
    }
    sync_folder(target);
#endif
}

bool create_file_once(const std::filesystem::path& target, std::string_view content) {
    const auto temp = write_temp_beside(target, content);
#ifdef _WIN32
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    discard(temp);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    SetLastError(error);
    fail("cannot create", target);
#else
    // A hard link gives the complete file its name only if that name is free; where the file
    // system has no hard links, a rename that refuses to replace does the same.
    int result = ::link(temp.c_str(), target.c_str());
    if (result != 0 && errno != EEXIST) result = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    const int error = errno;
    discard(temp);
    if (result == 0) {
        sync_folder(target);
        return true;
    }
    if (error == EEXIST) return false;
    errno = error;
    fail("cannot create", target);
#endif
}

}  // namespace quillmere::platform
