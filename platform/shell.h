#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quillmere::platform {

// How long open_with_default_application waits for the opener's answer by default.
inline constexpr std::chrono::milliseconds OPENER_ANSWER_WAIT{5000};

// Opens `path` with the desktop's default application for its kind of file: the shell's
// default action on Windows, `xdg-open` (found on PATH) elsewhere. Blocks for at most
// `answer_wait`, so it belongs on a worker thread, and never waits for the opened application:
// - the opener cannot be started: std::system_error;
// - it ends within `answer_wait` with a failure (a non-zero exit: no application for that kind
//   of file, say; or a signal): std::runtime_error naming the opener and how it ended;
// - it ends with exit code 0, or is still running by then (some openers stay in the
//   foreground while the application they started runs): the file counts as opened, and the
//   opener is reaped whenever it ends.
void open_with_default_application(const std::filesystem::path& path,
                                   std::chrono::milliseconds answer_wait = OPENER_ANSWER_WAIT);

// The extension a downloaded installer is stored under: ".exe" on Windows, where the shell
// runs a file by it; elsewhere `address_extension` (what its address names, maybe empty),
// so that the desktop picks the application for that kind of file.
std::string installer_file_extension(const std::string& address_extension);

}  // namespace quillmere::platform
