#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillmere {

// Appends one line to the user's log; may be called from any thread.
using LogFn = std::function<void(const std::string& message)>;

// Says "some encoder's state or bitrate changed"; may be called from any thread.
using StatusFn = std::function<void()>;

// Download progress: percent done (none when the size is unknown) and the speed of
// the latest chunk in KB/s.
using ProgressFn = std::function<void(std::optional<int> percent, double speed_kbps)>;

}  // namespace quillmere
