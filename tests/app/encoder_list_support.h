#pragma once

// What the encoder list's window tests share: real clicks on a row
// and on its tick, the settings file read back, and the encoder settings dialog answered while it
// is really open.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/checklst.h>
#include <wx/modalhook.h>

#include "dialogs/ui_encoder_dialog.h"

namespace quillmere::test {

// A screen point on row `row`: on its text, or on its tick box.
wxPoint row_point(const wxCheckListBox& list, int row, bool on_tick);

// A real click (or double click) there, with the events that follow it run.
void click_row(const wxCheckListBox& list, int row, bool on_tick = false);
void double_click_row(const wxCheckListBox& list, int row);

// The settings file as the program wrote it, members in file order.
nlohmann::ordered_json read_settings(const std::filesystem::path& path);

// The member names of one JSON object, in order.
std::vector<std::string> member_names(const nlohmann::ordered_json& object);

// Encoder tool processes that are children of this test process right now.
int encoder_tool_children();

// Sees every opening of the encoder settings dialog. The dialog is shown for real; once its modal
// loop runs, `while_open` acts on it like a user (it must close it; Cancel is clicked when it is
// not set). A dialog still open after that is ended, and the test fails.
class EncoderDialogWatch : public wxModalDialogHook {
public:
    explicit EncoderDialogWatch(std::function<void(wxWindow*)> click) : click_(std::move(click)) { Register(); }

    std::function<void(EncoderDialog&)> while_open;
    // The record each opening edited.
    std::vector<EncoderConfigPtr> edited;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxWindow*)> click_;
};

}  // namespace quillmere::test
