#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace quillmere {

struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A C stdio file, closed when it goes out of scope.
using CFile = std::unique_ptr<std::FILE, CFileCloser>;

// The failure of a file operation, with the system's own text for errno and the path.
inline std::filesystem::filesystem_error file_error(const char* what, const std::filesystem::path& path) {
    return std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Opens `path` with an fopen mode ("rb", "wb"); fails with the file system's text.
inline CFile open_c_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    CFile file(::_wfopen(path.c_str(), wide_mode.c_str()));
#else
    CFile file(std::fopen(path.c_str(), mode));
#endif
    if (!file) throw file_error("cannot open file", path);
    return file;
}

}  // namespace quillmere
