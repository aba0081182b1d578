#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/string.h>

namespace quillmere::test {

// The test program's application object. It plays the part of the real application's
// handler for exceptions that escape an event handler: it records them and keeps going.
class GuiTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
    bool OnExceptionInMainLoop() override;

    std::vector<std::string> escaped_errors;
};

GuiTestApp& test_app();

// Runs the event loop until `done` holds or `timeout` passes; says whether it held. Between
// rounds it sleeps `pause` (shorter for a peer that asks many questions one at a time).
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                std::chrono::microseconds pause = std::chrono::milliseconds(5));

// Runs pending events for a short while (real key and mouse input arrives asynchronously).
void pump_events(std::chrono::milliseconds duration = std::chrono::milliseconds(100));

// Answers every modal message box and folder chooser without showing it, and records what
// was asked. Other modal dialogs (the one under test) are shown normally.
class ModalAnswerer : public wxModalDialogHook {
public:
    struct Question {
        wxString kind;  // "message" or "folder"
        wxString caption;
        wxString text;
        long style = 0;
    };

    ModalAnswerer() { Register(); }

    // A message box that asks Yes or No gets this answer; any other message box gets OK.
    int yes_no_answer = wxID_NO;
    // The folder chooser is answered by choosing this folder; none (empty) cancels it.
    wxString folder_to_choose;
    // Called with each message box while it is being answered (the dialog is still modal).
    std::function<void(const Question&)> on_message;

    std::vector<Question> questions;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

}  // namespace quillmere::test
