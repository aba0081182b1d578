/*
 * Bridges the toolkit's windows to the platform's screen-reader functions by passing each window's
 * native handle down; a null window becomes a null handle. Names, labels, roles, announcements and
 * status texts all take that same route. `send_one_focus_notice` walks a window's whole child
 * tree. `let_space_tick` adds a key handler on GTK builds only and does nothing elsewhere.
 */
#include "dialogs/wx_screen_reader.h"

#include "platform/screen_reader.h"

namespace quillmere {
namespace {

void* native(wxWindow* window) { return window != nullptr ? static_cast<void*>(window->GetHandle()) : nullptr; }

}  // namespace

void set_window_name(wxWindow* window, const wxString& name) {
    if (window == nullptr) return;
    window->SetName(name);
    // The toolkit name is set first, then the screen-reader name is given the same text.
    set_screen_reader_name(window, name);
}

void set_screen_reader_name(wxWindow* window, const wxString& name) {
    platform::set_accessible_name(native(window), name.utf8_string());
}

void set_screen_reader_label(wxWindow* control, wxWindow* label) {
    platform::set_labelled_by(native(control), native(label));
}

void send_one_focus_notice(wxWindow* window) {
    if (window == nullptr) return;
    // Only windows that accept the focus get the notice, but the recursion still descends into
    // every child, including those of windows that do not.
    if (window->AcceptsFocus()) platform::send_one_focus_notice(native(window));
    for (wxWindow* child : window->GetChildren()) send_one_focus_notice(child);
}

void set_dialog_role(wxTopLevelWindow* dialog) { platform::set_dialog_role(native(dialog)); }

void set_message_box_role(wxTopLevelWindow* dialog) { platform::set_message_box_role(native(dialog)); }

void announce(wxWindow* window, const wxString& text) {
    // The notice is sent for the top-level window holding `window`, not for the control itself.
    platform::announce(native(window != nullptr ? wxGetTopLevelParent(window) : nullptr), text.utf8_string());
}

void set_repeats_other_window(wxWindow* window) { platform::set_repeats_other_window(native(window)); }

void set_status_text(wxFrame* frame, const wxString& text) {
    frame->SetStatusText(text);
    platform::set_status_text(native(frame->GetStatusBar()), text.utf8_string());
}

void let_space_tick(wxCheckListBox* list) {
#ifdef __WXGTK__
    list->Bind(wxEVT_KEY_DOWN, [list](wxKeyEvent& event) {
        const int row = list->GetSelection();
        // Other keys, Space with any modifier, and Space with no selected row all go on to the
        // list's normal handling.
        if (event.GetKeyCode() != WXK_SPACE || event.HasAnyModifiers() || row == wxNOT_FOUND) {
            event.Skip();
            return;
        }
        const auto index = static_cast<unsigned int>(row);
        list->Check(index, !list->IsChecked(index));
        // A synthesized checklist event carrying the row index reaches the list's handlers just as
        // a mouse tick does. Space is not skipped here, so the selection does not also react to
        // it.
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
