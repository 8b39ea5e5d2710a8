#pragma once

// Types a location into a shown file dialog the way an author does: Ctrl+L
// opens the location entry, the path goes in, and Enter is pressed. Without
// a portal, GTK's native dialog is a GtkFileChooserDialog of this process, so
// its widgets can be reached. Everything here runs on the main thread, from
// a poll of the test's main loop while the dialog runs.

#include <string>
#include <utility>

#include <gtk/gtk.h>

namespace folioxen::host::testing {

// The folder a dialog shows now, or the empty text while it has none: before
// it has loaded its first folder, and always on the "Recent" place.
inline std::string current_folder(GtkFileChooser* chooser) {
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    std::string text = folder != nullptr ? folder : "";
    g_free(folder);
    return text;
}

// One key press and its release, delivered to the window's focus as the
// window system would deliver a key of the keyboard.
inline void press_key(GtkWidget* window, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    GdkWindow* surface = gtk_widget_get_window(window);
    GdkDisplay* display = gdk_window_get_display(surface);
    // Key bindings (Ctrl+L) are matched on the hardware key, so the event
    // carries the key the keyboard map gives for the symbol.
    GdkKeymapKey* keys = nullptr;
    gint key_count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &key_count);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(surface));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = modifiers;
        event->key.keyval = keyval;
        event->key.hardware_keycode = key_count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = key_count > 0 ? static_cast<guint8>(keys[0].group) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

namespace detail {

inline void find_location_entry(GtkWidget* widget, gpointer found) {
    auto& entry = *static_cast<GtkEntry**>(found);
    if (entry != nullptr) return;
    if (GTK_IS_ENTRY(widget) && gtk_widget_get_mapped(widget) &&
        g_str_equal(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry")) {
        entry = GTK_ENTRY(widget);
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), find_location_entry, found);
    }
}

}  // namespace detail

// The dialog's location entry once it is shown; null before.
inline GtkEntry* location_entry(GtkWidget* dialog) {
    GtkEntry* entry = nullptr;
    detail::find_location_entry(dialog, &entry);
    return entry;
}

// Types one path into one dialog. Call `step` on every tick of a poll while
// the dialog is shown; each call takes the next step once the dialog is ready
// for it. Enter is pressed again on every tick while the dialog stays open:
// the first one may only take the entry's completion, as it would for an
// author. A dialog still open after `enter_limit` presses is cancelled, so
// a dialog that never takes the path fails the test instead of hanging it.
class LocationTyping {
public:
    explicit LocationTyping(std::string path) : path_(std::move(path)) {}

    void step(GtkDialog* dialog) {
        GtkWidget* window = GTK_WIDGET(dialog);
        if (!gtk_widget_get_mapped(window)) return;
        switch (phase_) {
        case Phase::settling:
            // A dialog opening in a folder shows it once it has loaded it;
            // one on the "Recent" place never shows one.
            opened_in_ = current_folder(GTK_FILE_CHOOSER(dialog));
            if (opened_in_.empty() && ++settle_ticks_ < settle_limit) return;
            press_key(window, GDK_KEY_l, GDK_CONTROL_MASK);
            phase_ = Phase::typing;
            return;
        case Phase::typing:
            if (GtkEntry* entry = location_entry(window)) {
                gtk_entry_set_text(entry, path_.c_str());
                phase_ = Phase::entering;
            }
            return;
        case Phase::entering:
            if (++enters_ > enter_limit) {
                gave_up_ = true;
                gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
            } else {
                press_key(window, GDK_KEY_Return);
            }
            return;
        }
    }

    // The folder the dialog showed before the path was typed; empty when it
    // showed none (the "Recent" place).
    const std::string& opened_in() const { return opened_in_; }
    // Whether the dialog never took the path and was cancelled.
    bool gave_up() const { return gave_up_; }

private:
    enum class Phase { settling, typing, entering };
    // Ticks a dialog gets to show its first folder before it counts as
    // showing none; one that opens in a folder moves on as soon as it shows it.
    static constexpr int settle_limit = 50;
    static constexpr int enter_limit = 100;

    std::string path_;
    Phase phase_ = Phase::settling;
    std::string opened_in_;
    int settle_ticks_ = 0;
    int enters_ = 0;
    bool gave_up_ = false;
};

}  // namespace folioxen::host::testing
