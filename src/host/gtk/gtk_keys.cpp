// The window's keyboard: the page sees every press first, then the engine's own dialogs, the
// core's key seam and the menu bar.

#include "host/gtk/gtk_internal.hpp"

#include <gtk/gtk.h>
#include <string>

namespace velta::host::gtk::detail {

namespace {

std::uint32_t key_modifiers_of(guint state) {
    std::uint32_t out = 0;
    if ((state & GDK_SHIFT_MASK) != 0U) {
        out |= key_modifier::shift;
    }
    if ((state & GDK_CONTROL_MASK) != 0U) {
        out |= key_modifier::control;
    }
    if ((state & GDK_MOD1_MASK) != 0U) {
        out |= key_modifier::alt;
    }
    if ((state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0U) {
        out |= key_modifier::super;
    }
    return out;
}

// The name the key seam reports for a press: the key as shortcuts name it.
std::string key_name_of(GtkWidget* window, const GdkEventKey* event) {
    // A shortcut names the key, with Shift as a modifier: Shift and 1 types "exclam", but the
    // key is the one that types "1" in the current layout when Shift is not held.
    guint keyval = event->keyval;
    guint unshifted = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(window));
    if (keymap != nullptr &&
        gdk_keymap_translate_keyboard_state(
            keymap, event->hardware_keycode,
            static_cast<GdkModifierType>(event->state & ~static_cast<guint>(GDK_SHIFT_MASK)),
            event->group, &unshifted, nullptr, nullptr, nullptr) != FALSE &&
        unshifted != 0) {
        keyval = unshifted;
    }
    // Letters in lower case, whatever Caps Lock says.
    const char* name = gdk_keyval_name(gdk_keyval_to_lower(keyval));
    return name != nullptr ? name : "";
}

bool is_alt(guint keyval) {
    return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R;
}

} // namespace

gboolean GtkHostWindow::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self) {
    gboolean stop = TRUE;
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        GtkWindow* gtk_window = GTK_WINDOW(widget);
        if (!window->page_has_keyboard()) {
            // Another widget holds the keyboard: the engine's script dialog (alert, confirm,
            // prompt, the leave-page question), which it draws inside the web view, or a widget
            // of the window's own. The window's default handler gives the press to it and then
            // runs the window's key bindings, through which Return activates the dialog's
            // default button. The page is blocked meanwhile, so it has nothing to see.
            stop = FALSE;
            return;
        }
        // The page sees the key first. The engine takes every press at once and answers later:
        // a press the page did not consume comes back through the loop as the same event, which
        // the web view then lets through, and only then do the menu and the window's own
        // accelerators see it.
        if (gtk_window_propagate_key_event(gtk_window, event) != FALSE) {
            window->m_page_key = {.pending = true,
                                  .time = event->time,
                                  .keyval = event->keyval,
                                  .keycode = event->hardware_keycode};
            return;
        }
        window->m_page_key.pending = false;
        // Alt alone or F10 opens the menu bar when let go, so that the page also sees the release.
        window->m_menu_key_down = (is_alt(event->keyval) || event->keyval == GDK_KEY_F10) &&
                                  key_modifiers_of(event->state) == 0;
        if (window->offer_to_seam(event)) {
            window->m_menu_key_down = false;
            return;
        }
        if (!window->m_menu_key_down) {
            gtk_window_activate_key(gtk_window, event);
        }
    });
    // Stop here while the web view has the keyboard: the window's default handler would offer
    // the press to it once more, which the engine takes for a new press, and so on for ever.
    return stop;
}

bool GtkHostWindow::page_has_keyboard() const {
    if (!m_webview) {
        return true;
    }
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window));
    return focus == nullptr || focus == m_webview->widget();
}

bool GtkHostWindow::offer_to_seam(const GdkEventKey* event) {
    if (!m_webview) {
        return false;
    }
    return m_webview->delegate().on_unhandled_key(
        m_webview->label(), key_modifiers_of(event->state), key_name_of(m_window, event));
}

gboolean GtkHostWindow::on_popup_key(GtkWidget* /*widget*/, GdkEventKey* event, gpointer self) {
    bool handed_back = false;
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        const PageKey& key = window->m_page_key;
        handed_back = key.pending && event->time == key.time && event->keyval == key.keyval &&
                      event->hardware_keycode == key.keycode;
        if (!handed_back) {
            return;
        }
        // The press that opened this menu, handed back by the engine after the menu grabbed the
        // keyboard: the web view gets it back (so that it takes the next press to the page
        // again), the seam gets it as it would have without the menu, and the menu ignores it.
        window->m_page_key.pending = false;
        if (window->m_webview) {
            gtk_widget_event(window->m_webview->widget(), reinterpret_cast<GdkEvent*>(event));
        }
        window->offer_to_seam(event);
    });
    return handed_back ? TRUE : FALSE;
}

gboolean GtkHostWindow::on_key_release(GtkWidget* /*widget*/, GdkEventKey* event, gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        const bool open =
            window->m_menu_key_down && (is_alt(event->keyval) || event->keyval == GDK_KEY_F10);
        window->m_menu_key_down = false;
        if (open && window->m_menu_bar != nullptr) {
            // The page sees the release first; the bar opens on the next loop turn.
            window->m_host.post([&host = window->m_host, label = window->m_label] {
                if (GtkHostWindow* still = host.find_window(label)) {
                    still->open_menu_bar();
                }
            });
        }
    });
    return FALSE;
}

gboolean GtkHostWindow::on_pointer_press(GtkWidget* /*widget*/, GdkEventButton* /*event*/,
                                         gpointer self) {
    static_cast<GtkHostWindow*>(self)->m_menu_key_down = false;
    return FALSE;
}

void GtkHostWindow::open_menu_bar() {
    gtk_widget_show(m_menu_bar);
    // The keyboard way into a menu bar: GTK opens the first menu for the keyboard on the
    // menu-bar key (F10), and only while the bar is on screen.
    GdkEvent* f10 = gdk_event_new(GDK_KEY_PRESS);
    f10->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(m_window)));
    f10->key.keyval = GDK_KEY_F10;
    f10->key.state = 0;
    f10->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(
        f10, gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(m_window))));
    gtk_window_activate_key(GTK_WINDOW(m_window), &f10->key);
    gdk_event_free(f10);
}

} // namespace velta::host::gtk::detail
