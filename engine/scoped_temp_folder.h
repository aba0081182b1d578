#pragma once

#include <filesystem>
#include <string>

namespace quillmere {

// A new, uniquely named folder in the system's temporary folder, removed with everything
// in it when the object goes; a failure of that removal is ignored.
class ScopedTempFolder {
public:
    // Fails with the file system's text when no folder can be made.
    explicit ScopedTempFolder(const std::string& prefix);
    ~ScopedTempFolder();
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quillmere
