/*
 * Reads a regular file whole under a byte limit, takes group and other access away from a file,
 * and renames a file only onto a free name, with one body for Windows and one for POSIX. Reading
 * refuses anything but a regular file, then reads 64 KiB blocks and checks the limit before each
 * append, so the string never grows past max_bytes. Failures carry the system's own text.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#endif

namespace quillmere::platform {

// The message names the file for logs; reason() keeps only the cause, such as "not a regular
// file".
UnreadableFile::UnreadableFile(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("Cannot read " + path.string() + ": " + reason), reason_(reason) {}

namespace {

std::string too_large(std::size_t max_bytes) { return "larger than " + std::to_string(max_bytes) + " bytes"; }

#ifdef _WIN32

std::string system_text(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// Closes the handle when it goes; INVALID_HANDLE_VALUE, what a failed CreateFileW returns, means
// none.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

#else

std::string system_text(int error) { return std::generic_category().message(error); }

#endif

}  // namespace

#ifdef _WIN32

std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // The share flags let other processes read, write, rename or delete the file while it is open
    // here.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) throw UnreadableFile(path, system_text(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    // FILE_TYPE_DISK rules out pipes and character devices; the attribute check rules out folders.
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw UnreadableFile(path, "not a regular file");
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
            throw UnreadableFile(path, system_text(GetLastError()));
        }
        if (count == 0) return content;
        // Checked before appending: with max_bytes 100000, 65536 bytes held and 40000 more read,
        // 105536 exceeds the limit and nothing is added.
        if (content.size() + count > max_bytes) throw UnreadableFile(path, too_large(max_bytes));
        content.append(buffer, count);
    }
}

bool make_owner_only(const std::filesystem::path&) {
    return false;  // the per-user folder's access list already keeps other users out
}

void rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name; MOVEFILE_WRITE_THROUGH
    // returns only once the move has reached the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        // Both codes for a taken name become std::errc::file_exists, the one condition callers
        // test on either system.
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            throw std::system_error(std::make_error_code(std::errc::file_exists),
                                    "cannot rename " + from.string() + " to " + to.string());
        }
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot rename " + from.string() + " to " + to.string());
    }
}

#else

std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) throw UnreadableFile(path, system_text(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw UnreadableFile(path, system_text(errno));
    if (!S_ISREG(info.st_mode)) throw UnreadableFile(path, "not a regular file");
    if (static_cast<unsigned long long>(info.st_size) > max_bytes) throw UnreadableFile(path, too_large(max_bytes));
    // The size may change while it is read: the limit holds for what is read, not for what
    // fstat said.
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw UnreadableFile(path, system_text(errno));
        }
        if (count == 0) return content;
        if (content.size() + static_cast<std::size_t>(count) > max_bytes) {
            throw UnreadableFile(path, too_large(max_bytes));
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

bool make_owner_only(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot examine " + path.string());
    }
    constexpr mode_t OTHERS = S_IRWXG | S_IRWXO;
    // Only a file of our own making: never a device or a FIFO that a link leads to.
    if (!S_ISREG(info.st_mode) || (info.st_mode & OTHERS) == 0) return false;
    // Keeps the owner's bits and the special bits and drops the rest: 0644 becomes 0600, and 0755
    // becomes 0700.
    if (::chmod(path.c_str(), info.st_mode & 07777 & ~OTHERS) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make " + path.string() + " owner-only");
    }
    return true;
}

void rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    int result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the refusing rename: a hard link takes only a free name.
        result = ::link(from.c_str(), to.c_str());
        // The file now has both names; dropping the old one completes the move.
        if (result == 0) ::unlink(from.c_str());
    }
    // errno is still the failing call's, since unlink runs only after a successful link; an EEXIST
    // from either call compares equal to std::errc::file_exists.
    if (result != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot rename " + from.string() + " to " + to.string());
    }
}

#endif

}  // namespace quillmere::platform
