#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmere::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "quillmere-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or unsets, with none) an environment variable for the scope, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Creates (or truncates) a file holding `content`.
void write_file(const std::filesystem::path& path, const std::string& content = {});

// The whole content of a file as bytes.
std::string read_file(const std::filesystem::path& path);

}  // namespace quillmere::test
