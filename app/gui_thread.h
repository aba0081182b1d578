#pragma once

// The program's one road to the GUI thread, from any thread: every queued call of the window,
// its workers and the engine's callbacks goes through here.

#include <atomic>
#include <functional>
#include <memory>

#include "engine/callbacks.h"

namespace quillmere {

// Queues `work` to run later on the GUI thread. It is queued on the application, not on a
// window: the application outlives every window, and a thread may queue while a window is
// being destroyed on the GUI thread. An exception escaping `work` goes to the application's
// handler like one escaping an event handler. Without an application object nothing is queued.
// Callable from any thread.
void queue_on_gui_thread(std::function<void()> work);

// The runner for work that acts on a window: the work is dropped when `alive` (the window's
// own flag) is false at the time it is queued or at its turn, so nothing queued for a
// destroyed window touches it. Only the flag is read off the GUI thread.
RunOnGuiFn gui_runner_while(std::shared_ptr<const std::atomic<bool>> alive);

}  // namespace quillmere
