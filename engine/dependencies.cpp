#include "engine/dependencies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "engine/app_info.h"
#include "engine/c_file.h"
#include "engine/download_progress.h"
#include "engine/file_digest.h"
#include "engine/scoped_temp_folder.h"
#include "platform/paths.h"
#include "platform/system_tool.h"

#ifndef QUILLMERE_FFMPEG_SHA256
#error "QUILLMERE_FFMPEG_SHA256 must be defined by the build"
#endif

namespace quillmere {

const std::string FFMPEG_URL = std::string(FFMPEG_DOWNLOAD_BASE) + "/" + platform::encoder_tool_file_name();
const std::string FFMPEG_SHA256 = QUILLMERE_FFMPEG_SHA256;

namespace {

// A file opened for writing raw bytes; closed on every path, and a close that fails
// (data that never reached the disk) is reported by close().
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path) : path_(path), file_(open_c_file(path, "wb")) {}

    void write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
            throw file_error("cannot write file", path_);
    }

    void close() {
        if (std::fclose(file_.release()) != 0) throw file_error("cannot close file", path_);
    }

private:
    std::filesystem::path path_;
    CFile file_;
};

// Copies the verified tool next to its target under another name and renames it over
// the target, so the target path only ever holds a whole tool (the old one or the new).
void put_in_place(const std::filesystem::path& source, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const fs::path staging = target.parent_path() / (target.filename().string() + ".partial");
    try {
        fs::copy_file(source, staging, fs::copy_options::overwrite_existing);
        fs::last_write_time(staging, fs::last_write_time(source));
        fs::permissions(staging,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        fs::perm_options::replace);
        fs::rename(staging, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(staging, ignored);
        throw;
    }
}

}  // namespace

std::filesystem::path get_appdata_dir() { return platform::per_user_folder(); }

std::filesystem::path per_user_ffmpeg_path() {
    return get_appdata_dir() / "bin" / platform::encoder_tool_file_name();
}

bool encoder_tool_present(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

std::filesystem::path get_ffmpeg_path() {
    std::filesystem::path own = per_user_ffmpeg_path();
    if (encoder_tool_present(own)) return own;
    if (auto system = platform::system_encoder_tool()) return *system;
    return own;
}

void download_to_path(const std::string& url, const std::filesystem::path& dest_path, const LogFn& log_fn,
                      const ProgressFn& progress_fn, const std::string& label, const DownloadLimits& limits,
                      const HttpSecurity& security, std::stop_token cancel) {
    using Clock = std::chrono::steady_clock;
    log_fn("Downloading " + label + " from " + url + "...");

    std::optional<OutputFile> file;
    std::optional<std::uint64_t> total_bytes;
    std::uint64_t downloaded = 0;
    std::uint64_t received = 0;  // `downloaded` and what waits in `chunk`
    std::uint64_t last_bytes = 0;
    Clock::time_point last_time;
    std::string chunk;

    const auto write_chunk = [&] {
        if (chunk.empty()) return;
        file->write(chunk);
        downloaded += chunk.size();
        chunk.clear();
        const Clock::time_point now = Clock::now();
        const double speed_kbps =
            chunk_speed_kbps(downloaded - last_bytes, std::chrono::duration<double>(now - last_time).count());
        last_time = now;
        last_bytes = downloaded;
        if (progress_fn) progress_fn(download_percent(downloaded, total_bytes), speed_kbps);
    };

    try {
        http_get_streamed(
            url, HTTP_HEADERS, limits.stall,
            [&](const HttpResponseHead& head) {
                total_bytes = parse_content_length(head.content_length);
                if (total_bytes && *total_bytes > limits.max_bytes) {
                    throw DownloadTooLarge("Download refused: the server announced " + std::to_string(*total_bytes) +
                                           " bytes, more than the limit of " + std::to_string(limits.max_bytes) +
                                           " bytes.");
                }
                file.emplace(dest_path);
                chunk.reserve(DOWNLOAD_CHUNK_SIZE);
                last_time = Clock::now();
            },
            [&](std::string_view piece) {
                // Checked before a byte of the piece is kept: what is written never passes the limit.
                if (piece.size() > limits.max_bytes - received) {
                    throw DownloadTooLarge("Download stopped: the body went past the limit of " +
                                           std::to_string(limits.max_bytes) + " bytes.");
                }
                received += piece.size();
                // The client hands over whatever the network delivered; gather it into
                // whole chunks so progress comes once per chunk, not once per packet.
                while (!piece.empty()) {
                    const std::size_t take = std::min(piece.size(), DOWNLOAD_CHUNK_SIZE - chunk.size());
                    chunk.append(piece.substr(0, take));
                    piece.remove_prefix(take);
                    if (chunk.size() == DOWNLOAD_CHUNK_SIZE) write_chunk();
                }
            },
            security, cancel);
    } catch (const HttpError&) {
        // What arrived before the connection failed is kept, like a short last read.
        if (file) write_chunk();
        throw;
    }
    write_chunk();
    file->close();
    log_fn(capitalized(label) + " download complete.");
}

void install_encoder_tool(const std::string& url, const std::string& expected_sha256,
                          const std::filesystem::path& target_path, const LogFn& log_fn,
                          const ProgressFn& progress_fn, const DownloadLimits& limits,
                          const HttpSecurity& security, std::stop_token cancel) {
    // Without a digest nothing downloaded could ever pass the check: fetch nothing at all.
    if (!is_configured_digest(expected_sha256)) {
        throw std::runtime_error("Encoder tool not downloaded: no SHA-256 digest for it is configured in this build.");
    }
    std::filesystem::create_directories(target_path.parent_path());
    const ScopedTempFolder temp_folder("quillmere-");
    const std::filesystem::path download_path = temp_folder.path() / platform::encoder_tool_file_name();

    download_to_path(url, download_path, log_fn, progress_fn, "dependencies", limits, security, cancel);
    if (!std::filesystem::exists(download_path)) throw std::runtime_error("Download failed: binary missing.");
    if (!same_hex_digest(sha256_hex_of_file(download_path), expected_sha256))
        throw std::runtime_error("Download failed: the encoder tool failed verification (SHA-256 mismatch).");
    // A stop that came as the last bytes arrived still wins: the user said no to this tool.
    throw_if_cancelled(cancel);
    put_in_place(download_path, target_path);
}

void download_ffmpeg(const LogFn& log_fn, const ProgressFn& progress_fn) {
    install_encoder_tool(FFMPEG_URL, FFMPEG_SHA256, per_user_ffmpeg_path(), log_fn, progress_fn);
}

}  // namespace quillmere
