// GTK 3: writes into the widgets' ATK objects, which GTK's AT-SPI bridge serves to Orca.

#include "platform/screen_reader.h"

#include <gtk/gtk.h>

#include <array>
#include <cstddef>

namespace quillmere::platform {
namespace {

// The accessible object of the part of `widget` that takes the focus: a scrolled window's
// view rather than its frame, because that is what a screen reader lands on.
GtkWidget* focus_widget(void* widget) {
    if (widget == nullptr) return nullptr;
    auto* gtk_widget = static_cast<GtkWidget*>(widget);
    if (GTK_IS_SCROLLED_WINDOW(gtk_widget)) {
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(gtk_widget));
        if (view != nullptr) gtk_widget = view;
    }
    return gtk_widget;
}

AtkObject* focus_accessible(void* widget) {
    GtkWidget* gtk_widget = focus_widget(widget);
    return gtk_widget != nullptr ? gtk_widget_get_accessible(gtk_widget) : nullptr;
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
GtkWidget* combo_box_button(void* widget) {
    if (widget == nullptr || !GTK_IS_COMBO_BOX(static_cast<GtkWidget*>(widget))) return nullptr;
    GtkWidget* button = nullptr;
    gtk_container_forall(GTK_CONTAINER(static_cast<GtkWidget*>(widget)), find_toggle_button, &button);
    return button;
}

AtkObject* combo_box_button_accessible(void* widget) {
    GtkWidget* button = combo_box_button(widget);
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

constexpr const char* ONE_FOCUS_NOTICE_KEY = "quillmere-one-focus-notice";
constexpr const char* ANNOUNCER_KEY = "quillmere-announcer";

// GTK's accessible object of a widget listens to the widget's property changes without data of
// its own (the only such listener on the widgets here) and turns them into notices: a text
// field's caret and selection, a progress bar's value.
gulong block_property_notices(GtkWidget* widget) {
    return g_signal_handlers_block_matched(widget, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                           g_signal_lookup("notify", G_TYPE_OBJECT), 0, nullptr, nullptr, nullptr);
}

gboolean unblock_property_notices(gpointer widget) {
    g_signal_handlers_unblock_matched(widget, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                      g_signal_lookup("notify", G_TYPE_OBJECT), 0, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// GTK tells a focus change twice: as the widget takes the focus, and from its focus tracker two
// idle calls later. Only the tracker's notice is kept. Meanwhile a text field selects its text
// and moves its caret; told before the focus notice, those would move the screen reader there
// silently, so they wait until the tracker has spoken (the screen reader reads the selection
// with the field).
gboolean leave_focus_notice_to_tracker(AtkObject* accessible, gboolean focus_in, gpointer widget) {
    if (!focus_in) return FALSE;
    g_signal_stop_emission_by_name(accessible, "focus-event");
    if (block_property_notices(static_cast<GtkWidget*>(widget)) > 0) {
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE + 10, unblock_property_notices, g_object_ref(widget), g_object_unref);
    }
    return FALSE;
}

// Notifications of one window. Orca speaks an object in the notification role when it starts
// showing, even while the focus is elsewhere; it takes a quick second notice from the same object
// for a repeat of the first and drops that, so notices in a row come from different objects.
class Announcer {
public:
    explicit Announcer(AtkObject* window) {
        for (GtkWidget*& voice : voices_) {
            voice = GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr)));
            gtk_widget_show(voice);  // visible, though never placed on screen
            AtkObject* accessible = gtk_widget_get_accessible(voice);
            atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);
            atk_object_set_parent(accessible, window);
        }
    }
    ~Announcer() {
        for (GtkWidget* voice : voices_) {
            gtk_widget_destroy(voice);
            g_object_unref(voice);
        }
    }
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    void say(const std::string& text) {
        AtkObject* accessible = gtk_widget_get_accessible(voices_[next_]);
        next_ = (next_ + 1) % voices_.size();
        atk_object_set_name(accessible, text.c_str());
        atk_object_notify_state_change(accessible, ATK_STATE_SHOWING, TRUE);
    }

private:
    // Enough that a screen reader far behind (a busy machine, encoders stopping one after
    // another) still finds each notice's own text when it reaches it: it reads the text then.
    std::array<GtkWidget*, 16> voices_{};
    std::size_t next_ = 0;
};

}  // namespace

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

void send_one_focus_notice(void* widget) {
    // A choice takes the focus on the button inside it.
    GtkWidget* focused = combo_box_button(widget);
    if (focused == nullptr) focused = focus_widget(widget);
    if (focused == nullptr || g_object_get_data(G_OBJECT(focused), ONE_FOCUS_NOTICE_KEY) != nullptr) return;
    g_object_set_data(G_OBJECT(focused), ONE_FOCUS_NOTICE_KEY, focused);
    g_signal_connect(gtk_widget_get_accessible(focused), "focus-event", G_CALLBACK(leave_focus_notice_to_tracker),
                     focused);
}

void set_dialog_role(void* window) {
    if (window == nullptr) return;
    atk_object_set_role(gtk_widget_get_accessible(static_cast<GtkWidget*>(window)), ATK_ROLE_DIALOG);
}

void set_message_box_role(void* window) {
    if (window == nullptr) return;
    atk_object_set_role(gtk_widget_get_accessible(static_cast<GtkWidget*>(window)), ATK_ROLE_ALERT);
}

void announce(void* window, const std::string& text) {
    if (window == nullptr || text.empty()) return;
    auto* widget = static_cast<GtkWidget*>(window);
    auto* announcer = static_cast<Announcer*>(g_object_get_data(G_OBJECT(widget), ANNOUNCER_KEY));
    if (announcer == nullptr) {
        announcer = new Announcer(gtk_widget_get_accessible(widget));
        g_object_set_data_full(G_OBJECT(widget), ANNOUNCER_KEY, announcer,
                               [](gpointer data) { delete static_cast<Announcer*>(data); });
    }
    announcer->say(text);
}

void set_repeats_other_window(void* widget) {
    if (widget == nullptr) return;
    auto* gtk_widget = static_cast<GtkWidget*>(widget);
    AtkObject* accessible = gtk_widget_get_accessible(gtk_widget);
    atk_object_set_role(accessible, ATK_ROLE_REDUNDANT_OBJECT);
    block_property_notices(gtk_widget);  // for good: its value is never told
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
