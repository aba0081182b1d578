#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <filesystem>
#include <stop_token>
#include <string>

#include "engine/callbacks.h"
#include "engine/http_client.h"

namespace quillmere {

// The per-user folder, platform::per_user_folder(). Computed afresh on every call; creates
// nothing.
std::filesystem::path get_appdata_dir();

// The user's own copy of the encoder tool: <per-user folder>/bin/<tool file name>. The
// download puts the tool here.
std::filesystem::path per_user_ffmpeg_path();

// The encoder tool the program runs: the user's own copy when something is there; otherwise,
// where the platform has one (Linux: `ffmpeg` on PATH, from the distribution), the system's;
// otherwise the user's own path, where nothing is, so the tool counts as missing. The About
// box, the tool check and the command builder all ask this one function.
std::filesystem::path get_ffmpeg_path();

// Whether the encoder tool counts as present at `path`: anything there does, a file or even a
// folder of that name. The one test behind the tool question, Connect, the About box and the
// command builder.
bool encoder_tool_present(const std::filesystem::path& path);

// Sent with every download and with the update manifest request.
inline const HttpHeaders HTTP_HEADERS = {
    {"User-Agent",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/136.0.0.0 Safari/537.36 QuillmereUpdater/1.0"},
};

// Where the encoder tool is fetched from: the executable itself, not an archive.
extern const std::string FFMPEG_URL;

// The SHA-256 (hex) a downloaded encoder tool must have; fixed when the program is built.
extern const std::string FFMPEG_SHA256;

// The largest piece of a body read and written at once: a download holds at most this
// much in memory and reports progress at most once per this many bytes.
inline constexpr std::size_t DOWNLOAD_CHUNK_SIZE = 524288;

// The most one download may bring: 1 GiB. A Windows build of the encoder tool is about
// 100-200 MB and an installer less, so this is far above anything real, while a server that
// sends without end (or announces 10^15 bytes) can no longer fill the temporary folder.
inline constexpr std::uint64_t DOWNLOAD_SIZE_LIMIT = 1ULL << 30;

// When a download is given up besides a failure of the transfer itself.
struct DownloadLimits {
    HttpStallLimit stall{};
    std::uint64_t max_bytes = DOWNLOAD_SIZE_LIMIT;
};

// A download refused because its body is larger than DownloadLimits::max_bytes: announced
// so (refused before anything is written) or found so while it arrived (stopped there).
class DownloadTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fetches `url` into `dest_path` in chunks, logging "Downloading <label> from <url>..."
// first and "<Label> download complete." last, and calling `progress_fn` (when given)
// after every chunk. `dest_path` is opened only once a successful response has arrived,
// so a failed request leaves it as it was. Every failure goes up unchanged, with the HTTP
// client's or the file system's text; nothing is removed after a failure (the callers
// download into places of their own that they remove). A body larger than
// `limits.max_bytes` throws DownloadTooLarge: when its announced size is larger, before
// `dest_path` is opened; otherwise as soon as it passes the limit, with no more than the
// limit written. `security` says which addresses and certificates the request accepts. A stop
// asked for through `cancel` ends the transfer soon, however slowly data arrives, with
// TransferCancelled and without the completion line.
void download_to_path(const std::string& url, const std::filesystem::path& dest_path, const LogFn& log_fn,
                      const ProgressFn& progress_fn = {}, const std::string& label = "file",
                      const DownloadLimits& limits = {}, const HttpSecurity& security = {},
                      std::stop_token cancel = {});

// Downloads the encoder tool from `url` through a private temporary folder, checks it
// against `expected_sha256`, and only then puts it at `target_path` (creating its folder)
// without ever leaving a partial file there. The temporary folder is removed on every path.
// A build without a digest (the empty text or the all-zero default) is refused before
// anything is fetched or created.
// Once `cancel` asks to stop, nothing more is done and nothing is put in place: the call
// ends with TransferCancelled.
void install_encoder_tool(const std::string& url, const std::string& expected_sha256,
                          const std::filesystem::path& target_path, const LogFn& log_fn,
                          const ProgressFn& progress_fn = {}, const DownloadLimits& limits = {},
                          const HttpSecurity& security = {}, std::stop_token cancel = {});

// Installs the encoder tool from FFMPEG_URL at per_user_ffmpeg_path(), verified against FFMPEG_SHA256.
void download_ffmpeg(const LogFn& log_fn, const ProgressFn& progress_fn = {});

}  // namespace quillmere
