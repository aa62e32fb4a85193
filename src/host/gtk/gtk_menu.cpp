// Menus drawn with GTK: the menu bar laid over the page and context menus, with icons, check
// items and shown shortcuts.

#include "host/gtk/gtk_internal.hpp"
#include "support/main_thread.hpp"

#include <algorithm>
#include <cmath>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velta::host::gtk::detail {

// Turns lists of menu entries into GTK widgets for the menu bar and for context menus, both
// through build_menu_entries. An item that can be chosen carries the address of a MenuSlot, so the
// slots have to outlive the widgets. A choice from the bar goes straight to the host, while a
// choice from a context menu is first kept in its Popup. finish_popup reports that choice later, a
// loop turn after the menu has deactivated, or earlier when another popup takes its place.
void GtkHostWindow::on_menu_bar_done(GtkMenuShell* shell, gpointer /*self*/) {
    guarded([&] { gtk_widget_hide(GTK_WIDGET(shell)); });
}

// The slot is a bare pointer into the slots list that build_menu_entries filled. It carries the
// callback along with the id, so this one handler serves both the bar and the context menus.
void GtkHostWindow::on_menu_item(GtkMenuItem* /*item*/, gpointer slot) {
    guarded([&] {
        auto* menu_slot = static_cast<MenuSlot*>(slot);
        menu_slot->chosen(menu_slot->id);
    });
}

namespace {

// The reverse of the key seam's mapping, used to draw shortcuts: control with shift becomes
// GDK_CONTROL_MASK | GDK_SHIFT_MASK. Bits without a pair in the table are dropped.
GdkModifierType gdk_modifiers(std::uint32_t modifiers) {
    guint mods = 0;
    const std::pair<std::uint32_t, guint> bits[] = {{key_modifier::shift, GDK_SHIFT_MASK},
                                                    {key_modifier::control, GDK_CONTROL_MASK},
                                                    {key_modifier::alt, GDK_MOD1_MASK},
                                                    {key_modifier::super, GDK_SUPER_MASK}};
    for (const auto& [ours, gdk] : bits) {
        if ((modifiers & ours) != 0U) {
            mods |= gdk;
        }
    }
    return static_cast<GdkModifierType>(mods);
}

} // namespace

// The pixels of an icon that carries them, no larger than `size` on either side; null when
// there are none or they cannot be drawn.
GObjectPtr<GdkPixbuf> icon_pixbuf(const MenuIcon& icon, int size) {
    // Widened before multiplying: in 32 bits, 65536 by 65536 would wrap to 0 and match an empty
    // pixel buffer.
    const std::uint64_t needed = std::uint64_t{icon.width} * icon.height * 4U;
    // Four bytes a pixel with no padding between rows, so a 16 by 16 icon must carry exactly 1024
    // bytes. The width limit keeps the row length, width * 4, within an int.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != needed ||
        icon.width > static_cast<std::uint32_t>(G_MAXINT / 4) ||
        icon.height > static_cast<std::uint32_t>(G_MAXINT)) {
        return nullptr;
    }
    // g_bytes_new copies the pixels and the pixbuf holds a reference to that copy, so the result
    // does not depend on the icon's lifetime.
    const GBytesPtr bytes{g_bytes_new(icon.rgba.data(), icon.rgba.size())};
    GObjectPtr<GdkPixbuf> pixbuf{gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4))};
    if (pixbuf == nullptr) {
        return nullptr;
    }
    if (icon.width > static_cast<std::uint32_t>(size) ||
        icon.height > static_cast<std::uint32_t>(size)) {
        // The longer side sets the scale, which keeps the proportions: 64 by 32 at size 16 gives
        // 0.25 and so 16 by 8. A very flat icon, 400 by 4, would round to a height of 0, hence the
        // lower bound of 1. Smaller icons are not enlarged.
        const double scale = static_cast<double>(size) / std::max(icon.width, icon.height);
        pixbuf.reset(gdk_pixbuf_scale_simple(
            pixbuf.get(), std::max(1, static_cast<int>(std::lround(icon.width * scale))),
            std::max(1, static_cast<int>(std::lround(icon.height * scale))), GDK_INTERP_BILINEAR));
    }
    return pixbuf;
}

namespace {

// The image of an icon at menu size; null when it cannot be drawn.
GtkWidget* icon_image(const MenuIcon& icon) {
    // A theme name wins over pixels when an icon has both.
    if (!icon.theme_name.empty()) {
        return gtk_image_new_from_icon_name(icon.theme_name.c_str(), GTK_ICON_SIZE_MENU);
    }
    // Stays at 16 if GTK does not know the menu icon size.
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    const GObjectPtr<GdkPixbuf> pixbuf = icon_pixbuf(icon, size);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    return gtk_image_new_from_pixbuf(pixbuf.get());
}

// A menu item showing `text`, with `icon` before it when there is one.
GtkWidget* labelled_item(const MenuEntry& entry) {
    // Check items are built without their icon.
    if (entry.kind == MenuEntry::Kind::check) {
        GtkWidget* item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        // Setting a check item active emits "activate". It is done here, before build_menu_entries
        // connects on_menu_item, so that drawing the initial state does not count as a choice.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
        return item;
    }
    GtkWidget* image = entry.icon ? icon_image(*entry.icon) : nullptr;
    if (image == nullptr) {
        return gtk_menu_item_new_with_label(entry.text.c_str());
    }
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // An accel label rather than a plain one, so that accel_label_of finds a place for the
    // shortcut in items with an icon too.
    GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    // The caller shows just the item itself, so its contents have to be shown here.
    gtk_widget_show_all(box);
    return item;
}

// The accel label inside `item`, if any.
GtkAccelLabel* accel_label_of(GtkWidget* item) {
    // Two shapes come out of labelled_item: the accel label as the direct child, or a box holding
    // the image and the label.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (child != nullptr && GTK_IS_ACCEL_LABEL(child)) {
        return GTK_ACCEL_LABEL(child);
    }
    if (child != nullptr && GTK_IS_BOX(child)) {
        const GListPtr children{gtk_container_get_children(GTK_CONTAINER(child))};
        GtkAccelLabel* found = nullptr;
        for (GList* it = children.get(); it != nullptr; it = it->next) {
            if (GTK_IS_ACCEL_LABEL(it->data)) {
                found = GTK_ACCEL_LABEL(it->data);
            }
        }
        return found;
    }
    return nullptr;
}

} // namespace

// Appends the entries to `shell` and returns it. Submenus recurse with the same `slots` and
// `chosen`, so one list owns the slots of the whole tree.
GtkWidget* GtkHostWindow::build_menu_entries( // NOLINT(misc-no-recursion): bounded nesting
    const std::vector<MenuEntry>& entries, GtkWidget* shell, MenuSlots& slots,
    const std::function<void(const std::string&)>& chosen) {
    // Entries this desktop leaves out can leave separators side by side or at an end: draw
    // one line between two groups of items and none at the ends.
    bool separator_due = false;
    bool drawn_any = false;
    for (const auto& entry : entries) {
        if (entry.kind == MenuEntry::Kind::predefined && entry.role) {
            if (*entry.role == MenuRole::separator) {
                // Remembers the line instead of drawing it; it is drawn when another item follows.
                // For separator, A, separator, separator, B, separator the result is A, line, B:
                // the first finds nothing drawn, the middle two merge, and the last has no item
                // after it.
                separator_due = drawn_any;
                continue;
            }
            if (!role_drawn_on_linux(*entry.role)) {
                // Skipping leaves separator_due as it was, so a line due before a left-out entry
                // still appears before the next drawn one.
                continue;
            }
        }
        if (separator_due) {
            GtkWidget* line = gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), line);
            gtk_widget_show(line);
            separator_due = false;
        }
        drawn_any = true;
        GtkWidget* item = labelled_item(entry);
        if (entry.kind == MenuEntry::Kind::submenu) {
            GtkWidget* menu = gtk_menu_new();
            // A submenu's own item gets no slot, since picking it opens the submenu and reports
            // nothing.
            build_menu_entries(entry.entries, menu, slots, chosen);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        } else {
            // A predefined entry shows the chord of its role, not its accelerator field; other
            // entries show their own accelerator.
            const std::optional<KeyChord> chord =
                entry.kind == MenuEntry::Kind::predefined
                    ? (entry.role ? linux_role_chord(*entry.role) : std::nullopt)
                    : entry.accelerator;
            GtkAccelLabel* label = accel_label_of(item);
            if (chord && label != nullptr) {
                // Shown only: the shortcut itself runs through the key seam, after the page
                // has had the key.
                gtk_accel_label_set_accel(label, gdk_keyval_from_name(chord->key.c_str()),
                                          gdk_modifiers(chord->modifiers));
            }
            // Allocated separately so that its address, given to the signal, stays valid when the
            // vector grows.
            auto slot = std::make_unique<MenuSlot>(MenuSlot{chosen, entry.id});
            g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), slot.get());
            slots.push_back(std::move(slot));
        }
        gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        gtk_widget_show(item);
    }
    return shell;
}

void GtkHostWindow::set_menu(const Menu& menu) {
    if (m_menu_bar != nullptr) {
        // The old bar goes before its slots are cleared, because its items' handlers point into
        // them.
        gtk_widget_destroy(m_menu_bar);
        m_menu_bar = nullptr;
    }
    m_menu_slots.clear();
    m_menu_bar =
        build_menu_entries(menu.entries, gtk_menu_bar_new(), m_menu_slots,
                           [&host = m_host](const std::string& id) { host.menu_item_chosen(id); });
    gtk_widget_set_halign(m_menu_bar, GTK_ALIGN_FILL);
    gtk_widget_set_valign(m_menu_bar, GTK_ALIGN_START);
    // Hidden until asked for, and left hidden by the window's show_all.
    gtk_widget_set_no_show_all(m_menu_bar, TRUE);
    g_signal_connect(m_menu_bar, "deactivate", G_CALLBACK(on_menu_bar_done), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), m_menu_bar);
}

// Shows one context menu at a time and reports through `done`: the chosen id, or nullopt when
// nothing was chosen. Without a window the answer is given at once.
void GtkHostWindow::popup_menu(const Menu& menu, std::optional<LogicalPoint> at,
                               std::function<void(std::optional<std::string>)> done) {
    VELTA_ASSERT_MAIN_THREAD();
    // Ends an earlier popup first, so that its callback is answered before m_popup is replaced.
    finish_popup();
    if (m_window == nullptr) {
        done(std::nullopt);
        return;
    }
    auto popup = std::make_unique<Popup>();
    popup->serial = ++m_popup_serial;
    popup->done = std::move(done);
    // Takes a reference of our own, which finish_popup gives back after destroying the menu.
    popup->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    // Stays valid after the move into m_popup below, since moving a unique_ptr leaves the object
    // where it is.
    Popup* raw = popup.get();
    build_menu_entries(menu.entries, popup->menu, popup->slots,
                       [raw](const std::string& id) { raw->chosen = id; });
    gtk_menu_attach_to_widget(GTK_MENU(popup->menu), m_window, nullptr);
    g_signal_connect(popup->menu, "deactivate", G_CALLBACK(on_popup_done), this);
    g_signal_connect(popup->menu, "key-press-event", G_CALLBACK(on_popup_key), this);
    popup->focus = gtk_window_get_focus(GTK_WINDOW(m_window));
    if (popup->focus != nullptr) {
        // GTK sets the pointer to null if the widget is destroyed while the menu is open, so
        // finish_popup does not focus a dead widget.
        g_object_add_weak_pointer(G_OBJECT(popup->focus),
                                  reinterpret_cast<gpointer*>(&popup->focus));
    }
    // Stored before the menu is shown, because on_popup_done looks for it in m_popup.
    m_popup = std::move(popup);

    // A menu opened from a script has no event that triggered it: it is given a pointer press
    // at the current time, for the device to grab.
    GdkWindow* window = gtk_widget_get_window(m_window);
    GdkEvent* trigger = gtk_get_current_event();
    if (trigger == nullptr) {
        trigger = gdk_event_new(GDK_BUTTON_PRESS);
        // gdk_event_free releases the event's window, so the event needs a reference of its own.
        trigger->button.window = GDK_WINDOW(g_object_ref(window));
        trigger->button.button = 3;
        trigger->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(
                                          gtk_widget_get_display(m_window))));
    }
    if (at) {
        // From the content's top-left corner, in the window's coordinates.
        int left = 0;
        int top = 0;
        // If the content starts 30 pixels down the window, a point at 10.4, 20.6 lands at 10, 51.
        gtk_widget_translate_coordinates(m_overlay, m_window, 0, 0, &left, &top);
        GdkRectangle rect{left + static_cast<int>(std::lround(at->x)),
                          top + static_cast<int>(std::lround(at->y)), 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(m_popup->menu), window, &rect, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, trigger);
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(m_popup->menu), trigger);
    }
    // Ours to free in both cases: gtk_get_current_event returns a copy.
    gdk_event_free(trigger);
}

void GtkHostWindow::on_popup_done(GtkMenuShell* /*shell*/, gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        if (!window->m_popup) {
            return;
        }
        // The chosen item is activated right after the menu deactivates: the report waits for
        // the loop's next turn.
        window->m_host.post(
            [&host = window->m_host, label = window->m_label, serial = window->m_popup->serial] {
                GtkHostWindow* still = host.find_window(label);
                // The serial guards against a late turn. If popup 5 has replaced popup 4 by now,
                // the turn posted for 4 finds serial 5 and leaves the new menu open.
                if (still != nullptr && still->m_popup && still->m_popup->serial == serial) {
                    still->finish_popup();
                }
            });
    });
}

void GtkHostWindow::finish_popup() {
    if (!m_popup) {
        return;
    }
    // Taken out of m_popup first, so a nested call finds nothing left to finish and `done` may
    // open another menu. The slots go with this local at the end, after the menu that uses them.
    std::unique_ptr<Popup> popup = std::move(m_popup);
    // Disconnected before the destroy, so that tearing the menu down cannot call on_popup_done.
    g_signal_handlers_disconnect_by_data(popup->menu, this);
    gtk_widget_destroy(popup->menu);
    g_object_unref(popup->menu);
    if (popup->focus != nullptr) {
        // Must come off before the Popup is freed, or GTK would later write to that freed address.
        g_object_remove_weak_pointer(G_OBJECT(popup->focus),
                                     reinterpret_cast<gpointer*>(&popup->focus));
        gtk_widget_grab_focus(popup->focus);
    }
    if (popup->done) {
        popup->done(std::move(popup->chosen));
    }
}

} // namespace velta::host::gtk::detail
