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

// Whether this build talks to a screen-reader interface at all.
bool has_screen_reader_interface();

// The name a screen reader speaks for the window.
void set_accessible_name(void* widget, const std::string& name);

// Tells screen readers that `label` names `widget` (and that it is the label for it).
void set_labelled_by(void* widget, void* label);

// Tells screen readers that the check mark in the cell at `row`, `column` of a table (a
// list box whose rows carry check boxes) is now `checked`. For tables whose rows are
// rebuilt after a change: the toolkit's own notice came from the row that was replaced.
void announce_cell_checked(void* table, int row, int column, bool checked);

// Gives a status bar the status bar role and `text` as its name, so a screen reader's "read
// the status bar" command finds it (the toolkit draws the text itself on GTK).
void set_status_text(void* status_bar, const std::string& text);

// Makes the access letter of a button (the underlined letter of its label, typed with Alt)
// only move the keyboard focus to it, as the program's Alt accelerators do on Windows, where
// they take the key first. GTK would press the button.
void set_access_key_focuses_only(void* button);

}  // namespace quillmere::platform
