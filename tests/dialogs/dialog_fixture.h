#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "dialogs/ui_encoder_dialog.h"
#include "tests/support/gui_test_support.h"

namespace quillmere::test {

EncoderConfigPtr remote_encoder();
EncoderConfigPtr local_encoder(const std::string& folder);

// Every field of two records, compared one by one (the record has no equality of its own:
// records are identified by identity).
void expect_same_fields(const EncoderConfig& actual, const EncoderConfig& expected);

// What a user does to a control, sent as the toolkit's own events so the bound handlers run.
void type_into(wxTextCtrl* field, const wxString& text);
void pick(wxChoice* choice, const wxString& text);
void tick(wxCheckBox* box, bool checked);
void click(wxWindow* button);

// Moves the real pointer into the middle of a window and clicks it, so that real key
// presses go there.
void click_with_mouse(wxWindow* window);

// A parent frame with a list to give the focus back to, the dialog, and recorders for its
// log and update callback.
class EncoderDialogFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the dialog modally for `encoder` and runs `while_open` from a queued call inside
    // the modal loop. `while_open` should end the dialog; if it does not within the usual
    // deadline the test fails and the dialog is closed.
    int edit_modally(const EncoderConfigPtr& encoder, const std::function<void()>& while_open);

    // Saves a screenshot of the dialog's screen area into the build folder.
    void save_screenshot(const std::string& file_name);

    wxFrame* frame = nullptr;
    wxTextCtrl* encoder_list = nullptr;
    EncoderDialog* dialog = nullptr;
    ModalAnswerer answerer;
    std::vector<std::string> logged;
    std::vector<EncoderConfigPtr> updates;
};

}  // namespace quillmere::test
