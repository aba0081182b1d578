#pragma once

#include <wx/checklst.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/toplevel.h>
#include <wx/window.h>

namespace quillmere {

// The toolkit's side of the platform's screen-reader interface (platform/screen_reader.h).
// Window names reach screen readers on Windows through the toolkit's accessibility objects,
// and not at all on GTK; these give GTK's accessibility tree the same texts.

// Sets the window name (`SetName`) and the name screen readers speak for the window.
void set_window_name(wxWindow* window, const wxString& name);

// Sets only the name screen readers speak, for a window that Windows names by itself.
void set_screen_reader_name(wxWindow* window, const wxString& name);

// Tells screen readers that `label` names `control`, where the toolkit has not tied them.
void set_screen_reader_label(wxWindow* control, wxWindow* label);

// Makes `window` and every window inside it that takes the keyboard focus tell screen readers
// once, not twice, when it does (see platform/screen_reader.h). Not for lists, whose rows take
// the focus within them.
void send_one_focus_notice(wxWindow* window);

// Gives a dialog the dialog role, which GTK builds of the toolkit do not.
void set_dialog_role(wxTopLevelWindow* dialog);

// Gives a dialog that shows a message the role of a message box: a screen reader reads its title
// and its text as it opens.
void set_message_box_role(wxTopLevelWindow* dialog);

// Speaks `text` through the screen reader as a notification of the window that holds `window`,
// leaving the keyboard focus where it is.
void announce(wxWindow* window, const wxString& text);

// Tells screen readers `window` repeats what another window says, so they pass over it.
void set_repeats_other_window(wxWindow* window);

// Sets the frame's status bar text (`SetStatusText`), which screen readers also read on GTK.
void set_status_text(wxFrame* frame, const wxString& text);

// Lets the space bar tick and untick the selected row of `list`, as it does on Windows. GTK
// builds of the toolkit give the space bar to the selection, so keyboard and screen-reader
// users could not tick a row at all. The tick reaches the list's handlers as a click does.
void let_space_tick(wxCheckListBox* list);

// Makes typing the access letter of `button` (Alt and its underlined letter) only move the
// keyboard focus to it.
void set_access_key_focuses_only(wxWindow* button);

}  // namespace quillmere
