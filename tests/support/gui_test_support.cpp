/*
 * Event-loop helpers for GUI tests. They provide an application object that records exceptions
 * escaping event handlers instead of stopping, loops that pump wx events until a condition holds
 * or for a set time, and a modal hook that answers message boxes and folder choosers itself. The
 * hook records every question it answers. For a folder chooser, it writes the chosen path straight
 * into the dialog's protected member, so GetPath() returns that path.
 */
#include "tests/support/gui_test_support.h"

#include <exception>
#include <thread>

#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

namespace quillmere::test {

bool GuiTestApp::OnExceptionInMainLoop() {
    try {
        // Rethrowing the exception currently being handled lets the catch clauses read its
        // message. Returning true keeps the main loop running.
        throw;
    } catch (const std::exception& error) {
        escaped_errors.emplace_back(error.what());
    } catch (...) {
        escaped_errors.emplace_back("unknown exception");
    }
    return true;
}

GuiTestApp& test_app() {
    return *static_cast<GuiTestApp*>(wxTheApp);
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::microseconds pause) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Yield(true) returns quietly instead of failing when a yield is already in progress.
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(pause);
    }
    return true;
}

void pump_events(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

// The GTK chooser only fills in its path when a user accepts it, so the answer is put
// where GetPath() reads it.
struct ChooserPath : wxDirDialog {
    // A pointer to the protected member, taken through this derived type, can be applied to any
    // wxDirDialog, which lets code outside the class set m_path.
    static void set(wxDirDialog& chooser, const wxString& path) { chooser.*(&ChooserPath::m_path) = path; }
};

}  // namespace

int ModalAnswerer::Enter(wxDialog* dialog) {
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        Question question{"message", box->GetCaption(), box->GetMessage(), box->GetMessageDialogStyle()};
        questions.push_back(question);
        if (on_message) on_message(question);
        // A Yes/No box gets the configured answer and every other box reports OK. Because the
        // result is not wxID_NONE, the real dialog is never shown.
        return (question.style & wxYES_NO) != 0 ? yes_no_answer : wxID_OK;
    }
    if (auto* chooser = dynamic_cast<wxDirDialog*>(dialog)) {
        questions.push_back({"folder", wxString(), chooser->GetMessage(), 0});
        // An empty folder_to_choose cancels the chooser, after the question has already been
        // recorded.
        if (folder_to_choose.empty()) return wxID_CANCEL;
        ChooserPath::set(*chooser, folder_to_choose);
        return wxID_OK;
    }
    // Returning wxID_NONE lets any other dialog show normally.
    return wxID_NONE;
}

}  // namespace quillmere::test
