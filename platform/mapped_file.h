#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace quillmere::platform {

// A whole file mapped read-only into memory, unmapped when the object goes: for checks that
// need all of a large file at once (a signature over an installer) without copying it onto
// the heap. The file is read as it was when mapped; it must not be shortened meanwhile.
class ReadOnlyFileMapping {
public:
    // Fails with std::filesystem::filesystem_error (the system's text) when the file cannot
    // be opened or mapped.
    explicit ReadOnlyFileMapping(const std::filesystem::path& path);
    ~ReadOnlyFileMapping();
    ReadOnlyFileMapping(const ReadOnlyFileMapping&) = delete;
    ReadOnlyFileMapping& operator=(const ReadOnlyFileMapping&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quillmere::platform
