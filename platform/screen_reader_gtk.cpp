// GTK 3: writes into the widgets' ATK objects, which GTK's AT-SPI bridge serves to Orca.

#include "platform/screen_reader.h"

#include <gtk/gtk.h>

namespace quillmere::platform {
namespace {

// The accessible object of the part of `widget` that takes the focus: a scrolled window's
// view rather than its frame, because that is what a screen reader lands on.
AtkObject* focus_accessible(void* widget) {
    if (widget == nullptr) return nullptr;
    auto* gtk_widget = static_cast<GtkWidget*>(widget);
    if (GTK_IS_SCROLLED_WINDOW(gtk_widget)) {
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(gtk_widget));
        if (view != nullptr) gtk_widget = view;
    }
    return gtk_widget_get_accessible(gtk_widget);
}

void find_toggle_button(GtkWidget* child, gpointer found) {
    auto** button = static_cast<GtkWidget**>(found);
    if (*button != nullptr) return;
    if (GTK_IS_TOGGLE_BUTTON(child)) {
        *button = child;
    } else if (GTK_IS_CONTAINER(child)) {
        gtk_container_forall(GTK_CONTAINER(child), find_toggle_button, found);
    }
}

// A combo box takes the focus on a button inside it, which GTK leaves unnamed: the label of
// the combo box has to name that button as well, or the focus lands on a nameless control.
AtkObject* combo_box_button_accessible(void* widget) {
    if (widget == nullptr || !GTK_IS_COMBO_BOX(static_cast<GtkWidget*>(widget))) return nullptr;
    GtkWidget* button = nullptr;
    gtk_container_forall(GTK_CONTAINER(static_cast<GtkWidget*>(widget)), find_toggle_button, &button);
    return button != nullptr ? gtk_widget_get_accessible(button) : nullptr;
}

void add_label(AtkObject* accessible, AtkObject* label_accessible) {
    // Each call adds only what is missing, so calling twice leaves one relation of each.
    atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY, label_accessible);
    atk_object_add_relationship(label_accessible, ATK_RELATION_LABEL_FOR, accessible);
}

gboolean focus_instead_of_press(GtkWidget* widget, gboolean, gpointer) {
    gtk_widget_grab_focus(widget);
    return TRUE;  // handled: the button is not pressed
}

}  // namespace

bool has_screen_reader_interface() { return true; }

void set_accessible_name(void* widget, const std::string& name) {
    AtkObject* accessible = focus_accessible(widget);
    if (accessible == nullptr) return;
    // Setting a name tells listening screen readers it changed; an unchanged one says nothing.
    const char* current = atk_object_get_name(accessible);
    if (current != nullptr && name == current) return;
    atk_object_set_name(accessible, name.c_str());
}

void set_labelled_by(void* widget, void* label) {
    AtkObject* accessible = focus_accessible(widget);
    AtkObject* label_accessible = focus_accessible(label);
    if (accessible == nullptr || label_accessible == nullptr) return;
    add_label(accessible, label_accessible);
    if (AtkObject* button = combo_box_button_accessible(widget)) add_label(button, label_accessible);
}

void announce_cell_checked(void* table, int row, int column, bool checked) {
    AtkObject* accessible = focus_accessible(table);
    if (accessible == nullptr || !ATK_IS_TABLE(accessible)) return;
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(accessible), row, column);
    if (cell == nullptr) return;
    atk_object_notify_state_change(cell, ATK_STATE_CHECKED, checked ? TRUE : FALSE);
    g_object_unref(cell);
}

void set_status_text(void* status_bar, const std::string& text) {
    AtkObject* accessible = focus_accessible(status_bar);
    if (accessible == nullptr) return;
    if (atk_object_get_role(accessible) != ATK_ROLE_STATUSBAR) atk_object_set_role(accessible, ATK_ROLE_STATUSBAR);
    set_accessible_name(status_bar, text);
}

void set_access_key_focuses_only(void* button) {
    if (button == nullptr) return;
    g_signal_connect(G_OBJECT(button), "mnemonic-activate", G_CALLBACK(focus_instead_of_press), nullptr);
}

}  // namespace quillmere::platform
