#include "dialogs/wx_screen_reader.h"

#include "platform/screen_reader.h"

namespace quillmere {
namespace {

// The table column of a check list box's tick: GTK builds put the check boxes in the first
// column of the rows, before the labels.
constexpr int TICK_COLUMN = 0;

void* native(wxWindow* window) { return window != nullptr ? static_cast<void*>(window->GetHandle()) : nullptr; }

}  // namespace

void set_window_name(wxWindow* window, const wxString& name) {
    if (window == nullptr) return;
    window->SetName(name);
    set_screen_reader_name(window, name);
}

void set_screen_reader_name(wxWindow* window, const wxString& name) {
    platform::set_accessible_name(native(window), name.utf8_string());
}

void set_screen_reader_label(wxWindow* control, wxWindow* label) {
    platform::set_labelled_by(native(control), native(label));
}

void announce_tick(wxCheckListBox* list, unsigned int row) {
    if (list == nullptr || row >= list->GetCount()) return;
    platform::announce_cell_checked(native(list), static_cast<int>(row), TICK_COLUMN, list->IsChecked(row));
}

void set_status_text(wxFrame* frame, const wxString& text) {
    frame->SetStatusText(text);
    platform::set_status_text(native(frame->GetStatusBar()), text.utf8_string());
}

void let_space_tick(wxCheckListBox* list) {
#ifdef __WXGTK__
    list->Bind(wxEVT_KEY_DOWN, [list](wxKeyEvent& event) {
        const int row = list->GetSelection();
        if (event.GetKeyCode() != WXK_SPACE || event.HasAnyModifiers() || row == wxNOT_FOUND) {
            event.Skip();
            return;
        }
        const auto index = static_cast<unsigned int>(row);
        list->Check(index, !list->IsChecked(index));
        wxCommandEvent ticked(wxEVT_CHECKLISTBOX, list->GetId());
        ticked.SetEventObject(list);
        ticked.SetInt(row);
        list->ProcessWindowEvent(ticked);
    });
#else
    static_cast<void>(list);
#endif
}

void set_access_key_focuses_only(wxWindow* button) { platform::set_access_key_focuses_only(native(button)); }

}  // namespace quillmere
