/*
 * Helpers for the encoder list's window tests. row_point locates a row on screen by probing the
 * list with hit tests, and click_row and double_click_row drive the real mouse there through
 * wxUIActionSimulator, pumping events after each step. read_settings and member_names read the
 * saved settings back in file order. encoder_tool_children counts live ffmpeg children of this
 * process from /proc. EncoderDialogWatch is a modal hook: it records each encoder dialog's record
 * and then acts on the dialog from inside its own modal loop.
 */
#include "tests/app/encoder_list_support.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/uiaction.h>

#include "tests/support/gui_test_support.h"
#include "tests/support/temp_dir.h"

namespace quillmere::test {

// Probes every y at the horizontal middle, and the first unbroken run of y values that hit `row`
// gives its top and bottom. For example, a row covering y 20 to 39 yields the point y (20 + 39) /
// 2 = 29.
wxPoint row_point(const wxCheckListBox& list, int row, bool on_tick) {
    // The toolkit tells which row lies under a point but not where a row lies: scan down the
    // list's middle for the rows' extent.
    const wxSize size = list.GetClientSize();
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < size.GetHeight(); ++y) {
        if (list.HitTest(size.GetWidth() / 2, y) == row) {
            if (top < 0) top = y;
            bottom = y;
        } else if (top >= 0) {
            // A row's pixels are contiguous, so the first miss after the run ends the scan.
            break;
        }
    }
    if (top < 0) {
        ADD_FAILURE() << "row " << row << " is not on screen";
        // Falls back to the list's own corner so the caller still gets a point; the test has
        // already failed.
        return list.GetScreenPosition();
    }
    // The tick box is the row's first cell.
    const int x = on_tick ? 12 : size.GetWidth() / 2;
    return list.ClientToScreen(wxPoint(x, (top + bottom) / 2));
}

void click_row(const wxCheckListBox& list, int row, bool on_tick) {
    wxUIActionSimulator simulator;
    simulator.MouseMove(row_point(list, row, on_tick));
    // Lets the move be handled before the press. The longer pump afterwards runs the events the
    // click causes before the caller checks the result.
    pump_events(std::chrono::milliseconds(50));
    simulator.MouseClick();
    pump_events(std::chrono::milliseconds(150));
}

void double_click_row(const wxCheckListBox& list, int row) {
    wxUIActionSimulator simulator;
    simulator.MouseMove(row_point(list, row, false));
    pump_events(std::chrono::milliseconds(50));
    simulator.MouseDblClick();
    pump_events(std::chrono::milliseconds(150));
}

nlohmann::ordered_json read_settings(const std::filesystem::path& path) {
    // Parsing throws on malformed JSON. ordered_json keeps members in the order the file lists
    // them.
    return nlohmann::ordered_json::parse(read_file(path));
}

std::vector<std::string> member_names(const nlohmann::ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
}

int encoder_tool_children() {
    const std::string parent = std::to_string(getpid());
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are not processes have no stat file, so the read fails and they are
        // skipped.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...; comm may hold blanks, so read after its closing parenthesis.
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        // Zombies (state Z) have exited already and are not counted. Only a comm of exactly ffmpeg
        // counts.
        if (ppid == parent && state != "Z" && line.substr(open + 1, close - open - 1) == "ffmpeg") ++count;
    }
    return count;
}

// Returning wxID_NONE for every dialog lets each one be shown for real. Dialogs other than
// EncoderDialog pass through untouched.
int EncoderDialogWatch::Enter(wxDialog* dialog) {
    auto* encoder_dialog = dynamic_cast<EncoderDialog*>(dialog);
    if (encoder_dialog == nullptr) return wxID_NONE;
    // Taken at opening, before anything in the dialog is changed.
    edited.push_back(encoder_dialog->edited_encoder());
    // Runs inside the dialog's own modal loop, once it shows.
    encoder_dialog->CallAfter([this, encoder_dialog] {
        // The result is ignored; after 5 s the action runs anyway.
        pump_until([encoder_dialog] { return encoder_dialog->IsShownOnScreen(); }, std::chrono::seconds(5));
        if (while_open) {
            while_open(*encoder_dialog);
        } else {
            click_(encoder_dialog->cancel_btn);
        }
        if (!pump_until([encoder_dialog] { return !encoder_dialog->IsModal(); }, std::chrono::seconds(10))) {
            ADD_FAILURE() << "the encoder settings dialog did not close";
            // Ends the modal loop by force so a stuck dialog cannot hang the test.
            encoder_dialog->EndModal(wxID_ABORT);
        }
    });
    return wxID_NONE;
}

}  // namespace quillmere::test
