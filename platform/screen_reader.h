#pragma once

#include <string>

namespace quillmere::platform {

// What screen readers are told about a window beyond what the toolkit tells them itself.
//
// On Windows the toolkit's accessibility objects answer screen readers, so these do
// nothing there. GTK builds of the toolkit have no accessibility objects: Orca reads GTK's
// own accessibility tree (ATK, over AT-SPI), and these write into it. Window names set
// through the toolkit never reach that tree.
//
// `widget` is the toolkit's native handle of a window (its GtkWidget on GTK). A scrolled
// container stands for the view inside it, the part that takes the keyboard focus (the
// rows of a list box, the text of a multi-line field). A null handle is ignored.

// The name a screen reader speaks for the window.
void set_accessible_name(void* widget, const std::string& name);

// Tells screen readers that `label` names `widget` (and that it is the label for it).
void set_labelled_by(void* widget, void* label);

// Makes the window send screen readers one notice when it takes the keyboard focus. GTK 3.24
// sends two (one as the focus arrives, one from an idle call a moment later); a text field's caret
// and selection notices fall between them, and Orca, which drops the first as a duplicate of
// the second, then lands on the field silently and reads it without its label or role.
void send_one_focus_notice(void* widget);

// Gives a top-level window the dialog role (GTK gives every window the frame role).
void set_dialog_role(void* window);

// Gives a top-level window the role of a message box, whose text a screen reader reads with its
// title as it opens.
void set_message_box_role(void* window);

// Speaks `text` through the screen reader without moving the keyboard focus, as a notification
// of the top-level window `window`. For changes the user did not ask for at that moment: an
// encoder that stopped by itself, the end of a check that runs in the background.
void announce(void* window, const std::string& text);

// Tells screen readers the window only repeats what another one says (a level bar beside its
// level in words): they pass over it and are told none of its value changes.
void set_repeats_other_window(void* widget);

// Gives a status bar the status bar role and `text` as its name, so a screen reader's "read
// the status bar" command finds it (the toolkit draws the text itself on GTK).
void set_status_text(void* status_bar, const std::string& text);

// Makes the access letter of a button (the underlined letter of its label, typed with Alt)
// only move the keyboard focus to it, as the program's Alt accelerators do on Windows, where
// they take the key first. GTK would press the button.
void set_access_key_focuses_only(void* button);

}  // namespace quillmere::platform
