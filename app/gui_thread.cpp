/*
 * Routes work onto the GUI thread through the application's CallAfter, with a variant that checks
 * a shared alive flag.
 */
#include "app/gui_thread.h"

#include <utility>

#include <wx/app.h>

namespace quillmere {

void queue_on_gui_thread(std::function<void()> work) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (app == nullptr) return;
    app->CallAfter([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // The same road as an exception escaping an event handler.
            wxAppConsole* current = wxAppConsole::GetInstance();
            // Rethrows when no application exists or when its handler returns false.
            if (current == nullptr || !current->OnExceptionInMainLoop()) throw;
        }
    });
}

RunOnGuiFn gui_runner_while(std::shared_ptr<const std::atomic<bool>> alive) {
    return [alive = std::move(alive)](std::function<void()> work) {
        // The flag is checked before queueing and again at the work's turn, since the window may
        // be destroyed in between.
        if (!*alive) return;
        queue_on_gui_thread([alive, work = std::move(work)] {
            if (*alive) work();
        });
    };
}

}  // namespace quillmere
