#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quillmere {

// Runs the given work on the GUI thread, later: the program passes the application's CallAfter,
// tests a synchronous runner or a queue they drain. Callable from any thread.
using RunOnGuiFn = std::function<void(std::function<void()>)>;

// Appends one line to the user's log; may be called from any thread.
using LogFn = std::function<void(const std::string& message)>;

// Says "some encoder's state or bitrate changed"; may be called from any thread.
using StatusFn = std::function<void()>;

// Says "the input device stopped delivering by itself while connected", with the line already
// logged about it; called once per connection, from the engine's writer thread. The receiver
// ends the connection on the GUI thread (it only queues that here).
using CaptureLostFn = std::function<void(const std::string& message)>;

// Download progress: percent done (none when the size is unknown) and the speed of
// the latest chunk in KB/s.
using ProgressFn = std::function<void(std::optional<int> percent, double speed_kbps)>;

// `fn` made safe to call from any thread: every call only queues a call of `fn` through
// `run_on_gui`, with copies of the arguments (a reference argument may be gone by the time the
// GUI thread gets to it).
template <typename... Args>
std::function<void(Args...)> queued_on_gui(RunOnGuiFn run_on_gui, std::function<void(Args...)> fn) {
    if (!fn) return {};
    return [run_on_gui = std::move(run_on_gui), fn = std::move(fn)](Args... args) {
        run_on_gui([fn, ... copies = std::decay_t<Args>(args)] { fn(copies...); });
    };
}

}  // namespace quillmere
