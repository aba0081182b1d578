#pragma once

#include <unistd.h>

#include <utility>

namespace quillmere::platform {

// Owns one POSIX file descriptor (or none, when given a negative value, as a failed open()
// returns) and closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

    // Closes now and tells how it went: close() reports write-back errors that fsync() may
    // not have, and a writer must not let those pass silently. 0 on success, -1 with errno.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

}  // namespace quillmere::platform
