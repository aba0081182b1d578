/*
 * Maps a whole file read-only for the object's lifetime. The constructor opens the file, checks
 * that it is a regular file, takes its size and maps that many bytes, and the destructor unmaps
 * them.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/file_descriptor.h"

namespace quillmere::platform {

namespace {

// Wraps an errno value so that the exception's text is the system's message for it.
std::filesystem::filesystem_error mapping_error(const char* what, const std::filesystem::path& path, int error) {
    return std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

ReadOnlyFileMapping::ReadOnlyFileMapping(const std::filesystem::path& path) {
    // The descriptor is needed only until the mapping exists.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw mapping_error("cannot open file", path, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw mapping_error("cannot read file", path, errno);
    // A device or FIFO has no size that mmap could cover, so only regular files are mapped.
    if (!S_ISREG(status.st_mode)) throw mapping_error("not a regular file", path, EINVAL);
    size_ = static_cast<std::size_t>(status.st_size);
    if (size_ == 0) return;  // nothing to map; an empty view
    void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (address == MAP_FAILED) throw mapping_error("cannot map file", path, errno);
    address_ = address;
}

ReadOnlyFileMapping::~ReadOnlyFileMapping() {
    // An empty file was never mapped and leaves address_ null, so it is not unmapped.
    if (address_ != nullptr) ::munmap(address_, size_);
}

}  // namespace quillmere::platform
