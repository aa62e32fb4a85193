#include "host/gtk/gtk_host.hpp"

#include "host/gtk/gtk_internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtk/gtk.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velta::host::gtk {

namespace detail {

Theme system_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return Theme::light;
    }
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name, nullptr);
    bool dark = prefer_dark != FALSE;
    if (theme_name != nullptr) {
        std::string name(theme_name);
        g_free(theme_name);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        dark = dark || name.find("dark") != std::string::npos;
    }
    return dark ? Theme::dark : Theme::light;
}

Monitor describe_monitor(GdkMonitor* monitor) {
    GdkRectangle geometry{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor out;
    // Linux gives no model number; the model text (on X11 the output's name) names the monitor.
    if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0') {
        out.name = model;
    }
    // GDK reports application pixels; physical values are those times the scale factor.
    auto px = [scale](int v) { return static_cast<std::int32_t>(v * scale); };
    auto len = [scale](int v) { return static_cast<std::uint32_t>(std::max(0, v * scale)); };
    out.size = {len(geometry.width), len(geometry.height)};
    out.position = {px(geometry.x), px(geometry.y)};
    out.work_area = {{px(work.x), px(work.y)}, {len(work.width), len(work.height)}};
    out.scale_factor = scale;
    return out;
}

// --- GtkHostWindow ----------------------------------------------------------------------

GtkHostWindow::GtkHostWindow(GtkHost& host, const WindowSpec& spec)
    : m_host(host), m_label(spec.label), m_forced_theme(spec.theme), m_resizable(spec.resizable),
      m_decorated(spec.decorations), m_maximizable(spec.maximizable),
      m_minimizable(spec.minimizable), m_always_on_top(spec.always_on_top),
      m_last_title(spec.title) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The host owns the widget until destroy(); GTK's own toplevel reference keeps it alive.
    g_object_ref_sink(m_window);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(std::lround(spec.width)),
                                static_cast<int>(std::lround(spec.height)));
    gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(window, spec.closable ? TRUE : FALSE);
    gtk_window_set_decorated(window, spec.decorations ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, spec.focusable ? TRUE : FALSE);
    gtk_window_set_keep_above(window, spec.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(window, spec.always_on_bottom ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar ? TRUE : FALSE);
    if (!spec.minimizable || !spec.maximizable) {
        // A window manager shows minimize and maximize buttons for a normal window; a dialog
        // hint is the portable way to ask for neither.
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    }

    GdkGeometry hints{};
    int mask = 0;
    if (spec.min_width || spec.min_height) {
        hints.min_width = static_cast<int>(spec.min_width.value_or(0));
        hints.min_height = static_cast<int>(spec.min_height.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_width || spec.max_height) {
        hints.max_width = static_cast<int>(spec.max_width.value_or(G_MAXINT16));
        hints.max_height = static_cast<int>(spec.max_height.value_or(G_MAXINT16));
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) {
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }

    if (spec.x && spec.y) {
        gtk_window_move(window, static_cast<int>(std::lround(*spec.x)),
                        static_cast<int>(std::lround(*spec.y)));
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    // The content area, under an overlay that can lay the menu bar over its top edge without
    // taking space from it; the web view replaces the content when one is attached.
    m_overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(m_window), m_overlay);
    GtkWidget* content = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(m_overlay), content);

    if (spec.background_rgba || spec.transparent) {
        GdkRGBA color{};
        if (spec.background_rgba) {
            color = gdk_rgba(*spec.background_rgba);
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_override_background_color(m_window, GTK_STATE_FLAG_NORMAL, &color);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (spec.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window))) {
            gtk_widget_set_visual(m_window, visual);
        }
        gtk_widget_set_app_paintable(m_window, TRUE);
    }

    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(m_window, "key-release-event", G_CALLBACK(on_key_release), this);
    gtk_widget_add_events(m_window,
                          GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_POINTER_MOTION_MASK);
    m_theme = theme();
}

GtkHostWindow::~GtkHostWindow() {
    // The loop has ended: a context menu still open is taken down without a report.
    if (m_popup) {
        g_signal_handlers_disconnect_by_data(m_popup->menu, this);
        gtk_widget_destroy(m_popup->menu);
        g_object_unref(m_popup->menu);
        m_popup.reset();
    }
    if (m_webview) {
        if (GtkWidget* view = m_webview->widget()) {
            g_signal_handlers_disconnect_by_data(view, this);
        }
        m_webview->detach();
    }
    if (m_window != nullptr) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
        g_object_unref(m_window);
        m_window = nullptr;
    }
}

Webview* GtkHostWindow::webview() const {
    return m_webview.get();
}

void GtkHostWindow::attach_webview(std::unique_ptr<GtkHostWebview> webview) {
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(m_overlay))) {
        gtk_container_remove(GTK_CONTAINER(m_overlay), old);
    }
    m_webview = std::move(webview);
    GtkWidget* view = m_webview->widget();
    gtk_container_add(GTK_CONTAINER(m_overlay), view);
    gtk_widget_show(view);
    // A click while Alt is down (Alt+click) is no press of Alt alone.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_pointer_press), this);
    // Keystrokes go to the page at once.
    gtk_widget_grab_focus(view);
}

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
    const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
    return m_webview->delegate().on_unhandled_key(
        m_webview->label(), key_modifiers_of(event->state), name != nullptr ? name : "");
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

void GtkHostWindow::on_menu_bar_done(GtkMenuShell* shell, gpointer /*self*/) {
    guarded([&] { gtk_widget_hide(GTK_WIDGET(shell)); });
}

void GtkHostWindow::on_menu_item(GtkMenuItem* /*item*/, gpointer slot) {
    guarded([&] {
        auto* menu_slot = static_cast<MenuSlot*>(slot);
        menu_slot->chosen(menu_slot->id);
    });
}

namespace {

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
GdkPixbuf* icon_pixbuf(const MenuIcon& icon, int size) {
    const std::uint64_t needed = std::uint64_t{icon.width} * icon.height * 4U;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != needed ||
        icon.width > static_cast<std::uint32_t>(G_MAXINT / 4) ||
        icon.height > static_cast<std::uint32_t>(G_MAXINT)) {
        return nullptr;
    }
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    if (icon.width > static_cast<std::uint32_t>(size) ||
        icon.height > static_cast<std::uint32_t>(size)) {
        const double scale = static_cast<double>(size) / std::max(icon.width, icon.height);
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(
            pixbuf, std::max(1, static_cast<int>(std::lround(icon.width * scale))),
            std::max(1, static_cast<int>(std::lround(icon.height * scale))), GDK_INTERP_BILINEAR);
        g_object_unref(pixbuf);
        pixbuf = scaled;
    }
    return pixbuf;
}

namespace {

// The image of an icon at menu size; null when it cannot be drawn.
GtkWidget* icon_image(const MenuIcon& icon) {
    if (!icon.theme_name.empty()) {
        return gtk_image_new_from_icon_name(icon.theme_name.c_str(), GTK_ICON_SIZE_MENU);
    }
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    GdkPixbuf* pixbuf = icon_pixbuf(icon, size);
    if (pixbuf == nullptr) {
        return nullptr;
    }
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return image;
}

// A menu item showing `text`, with `icon` before it when there is one.
GtkWidget* labelled_item(const MenuEntry& entry) {
    if (entry.kind == MenuEntry::Kind::check) {
        GtkWidget* item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
        return item;
    }
    GtkWidget* image = entry.icon ? icon_image(*entry.icon) : nullptr;
    if (image == nullptr) {
        return gtk_menu_item_new_with_label(entry.text.c_str());
    }
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    gtk_widget_show_all(box);
    return item;
}

// The accel label inside `item`, if any.
GtkAccelLabel* accel_label_of(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (child != nullptr && GTK_IS_ACCEL_LABEL(child)) {
        return GTK_ACCEL_LABEL(child);
    }
    if (child != nullptr && GTK_IS_BOX(child)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(child));
        GtkAccelLabel* found = nullptr;
        for (GList* it = children; it != nullptr; it = it->next) {
            if (GTK_IS_ACCEL_LABEL(it->data)) {
                found = GTK_ACCEL_LABEL(it->data);
            }
        }
        g_list_free(children);
        return found;
    }
    return nullptr;
}

} // namespace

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
                separator_due = drawn_any;
                continue;
            }
            if (!role_drawn_on_linux(*entry.role)) {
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
            build_menu_entries(entry.entries, menu, slots, chosen);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        } else {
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

void GtkHostWindow::popup_menu(const Menu& menu, std::optional<LogicalPoint> at,
                               std::function<void(std::optional<std::string>)> done) {
    finish_popup();
    if (m_window == nullptr) {
        done(std::nullopt);
        return;
    }
    auto popup = std::make_unique<Popup>();
    popup->serial = ++m_popup_serial;
    popup->done = std::move(done);
    popup->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    Popup* raw = popup.get();
    build_menu_entries(menu.entries, popup->menu, popup->slots,
                       [raw](const std::string& id) { raw->chosen = id; });
    gtk_menu_attach_to_widget(GTK_MENU(popup->menu), m_window, nullptr);
    g_signal_connect(popup->menu, "deactivate", G_CALLBACK(on_popup_done), this);
    g_signal_connect(popup->menu, "key-press-event", G_CALLBACK(on_popup_key), this);
    popup->focus = gtk_window_get_focus(GTK_WINDOW(m_window));
    if (popup->focus != nullptr) {
        g_object_add_weak_pointer(G_OBJECT(popup->focus),
                                  reinterpret_cast<gpointer*>(&popup->focus));
    }
    m_popup = std::move(popup);

    // A menu opened from a script has no event that triggered it: it is given a pointer press
    // at the current time, for the device to grab.
    GdkWindow* window = gtk_widget_get_window(m_window);
    GdkEvent* trigger = gtk_get_current_event();
    if (trigger == nullptr) {
        trigger = gdk_event_new(GDK_BUTTON_PRESS);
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
        gtk_widget_translate_coordinates(m_overlay, m_window, 0, 0, &left, &top);
        GdkRectangle rect{left + static_cast<int>(std::lround(at->x)),
                          top + static_cast<int>(std::lround(at->y)), 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(m_popup->menu), window, &rect, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, trigger);
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(m_popup->menu), trigger);
    }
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
    std::unique_ptr<Popup> popup = std::move(m_popup);
    g_signal_handlers_disconnect_by_data(popup->menu, this);
    gtk_widget_destroy(popup->menu);
    g_object_unref(popup->menu);
    if (popup->focus != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(popup->focus),
                                     reinterpret_cast<gpointer*>(&popup->focus));
        gtk_widget_grab_focus(popup->focus);
    }
    if (popup->done) {
        popup->done(std::move(popup->chosen));
    }
}

void GtkHostWindow::apply_spec_after_creation(const WindowSpec& spec) {
    GtkWindow* window = GTK_WINDOW(m_window);
    if (spec.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    if (spec.fullscreen) {
        gtk_window_fullscreen(window);
    } else if (spec.maximized) {
        gtk_window_maximize(window);
    }
    gtk_widget_show_all(m_window);
    if (!spec.visible) {
        gtk_widget_hide(m_window);
        return;
    }
    if (spec.focus) {
        gtk_window_present(window);
    }
    m_last_scale = gtk_widget_get_scale_factor(m_window);
}

std::string GtkHostWindow::title() const {
    if (m_window == nullptr) {
        return m_last_title;
    }
    const char* text = gtk_window_get_title(GTK_WINDOW(m_window));
    return text != nullptr ? text : "";
}

void GtkHostWindow::set_title(const std::string& title) {
    m_last_title = title;
    if (m_window != nullptr) {
        gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    }
}

double GtkHostWindow::scale_factor() const {
    return m_window != nullptr ? gtk_widget_get_scale_factor(m_window) : m_last_scale;
}

PhysicalSize GtkHostWindow::inner_size() const {
    if (m_window == nullptr) {
        return m_last_size;
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return {static_cast<std::uint32_t>(std::max(0, width * scale)),
            static_cast<std::uint32_t>(std::max(0, height * scale))};
}

PhysicalSize GtkHostWindow::outer_size() const {
    GdkWindow* gdk = m_window != nullptr ? gtk_widget_get_window(m_window) : nullptr;
    if (gdk == nullptr) {
        return inner_size();
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return {static_cast<std::uint32_t>(std::max(0, frame.width * scale)),
            static_cast<std::uint32_t>(std::max(0, frame.height * scale))};
}

PhysicalPosition GtkHostWindow::inner_position() const {
    GdkWindow* gdk = m_window != nullptr ? gtk_widget_get_window(m_window) : nullptr;
    if (gdk == nullptr) {
        return m_last_position;
    }
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return {x * scale, y * scale};
}

PhysicalPosition GtkHostWindow::outer_position() const {
    GdkWindow* gdk = m_window != nullptr ? gtk_widget_get_window(m_window) : nullptr;
    if (gdk == nullptr) {
        return m_last_position;
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return {frame.x * scale, frame.y * scale};
}

std::optional<Monitor> GtkHostWindow::current_monitor() const {
    GdkWindow* gdk = m_window != nullptr ? gtk_widget_get_window(m_window) : nullptr;
    if (gdk == nullptr) {
        return std::nullopt;
    }
    GdkDisplay* display = gdk_window_get_display(gdk);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
    if (monitor == nullptr) {
        return std::nullopt;
    }
    return describe_monitor(monitor);
}

Theme GtkHostWindow::theme() const {
    return m_forced_theme.value_or(system_theme());
}

bool GtkHostWindow::is_visible() const {
    return m_window != nullptr && gtk_widget_get_visible(m_window) != FALSE;
}

bool GtkHostWindow::is_focused() const {
    // The window's "focused" state flag is set even without a window manager; activity and
    // focus events are what tell.
    return m_window != nullptr && gtk_window_is_active(GTK_WINDOW(m_window)) != FALSE && m_focused;
}

bool GtkHostWindow::is_closable() const {
    return m_window != nullptr && gtk_window_get_deletable(GTK_WINDOW(m_window)) != FALSE;
}

bool GtkHostWindow::is_enabled() const {
    return m_window != nullptr && gtk_widget_is_sensitive(m_window) != FALSE;
}

std::optional<PhysicalRect> GtkHostWindow::webview_frame() const {
    if (m_window == nullptr || !m_webview || m_webview->widget() == nullptr) {
        return std::nullopt;
    }
    GtkWidget* view = m_webview->widget();
    int x = 0;
    int y = 0;
    // Relative to the toplevel, so anything drawn above the view (a menu bar) shows.
    if (gtk_widget_translate_coordinates(view, m_window, 0, 0, &x, &y) == FALSE) {
        x = 0;
        y = 0;
    }
    GtkAllocation allocation{};
    gtk_widget_get_allocation(view, &allocation);
    const int scale = gtk_widget_get_scale_factor(m_window);
    return PhysicalRect{{x * scale, y * scale},
                        {static_cast<std::uint32_t>(std::max(0, allocation.width * scale)),
                         static_cast<std::uint32_t>(std::max(0, allocation.height * scale))}};
}

bool GtkHostWindow::is_resizable() const {
    return m_window != nullptr ? gtk_window_get_resizable(GTK_WINDOW(m_window)) != FALSE
                               : m_resizable;
}

bool GtkHostWindow::is_decorated() const {
    return m_window != nullptr ? gtk_window_get_decorated(GTK_WINDOW(m_window)) != FALSE
                               : m_decorated;
}

void GtkHostWindow::set_minimized(bool minimized) {
    if (m_window == nullptr) {
        return;
    }
    if (minimized) {
        gtk_window_iconify(GTK_WINDOW(m_window));
    } else {
        gtk_window_deiconify(GTK_WINDOW(m_window));
    }
}

void GtkHostWindow::set_maximized(bool maximized) {
    if (m_window == nullptr) {
        return;
    }
    if (maximized) {
        gtk_window_maximize(GTK_WINDOW(m_window));
    } else {
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    }
}

void GtkHostWindow::set_fullscreen(bool fullscreen) {
    if (m_window == nullptr) {
        return;
    }
    if (fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(m_window));
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
    }
}

void GtkHostWindow::show() {
    if (m_window != nullptr) {
        gtk_widget_show_all(m_window);
    }
}

void GtkHostWindow::focus() {
    if (m_window != nullptr) {
        gtk_window_present(GTK_WINDOW(m_window));
    }
}

void GtkHostWindow::destroy() {
    if (m_window == nullptr) {
        return;
    }
    m_last_size = inner_size();
    m_last_position = outer_position();
    m_last_scale = gtk_widget_get_scale_factor(m_window);
    m_last_title = title();
    GtkWidget* widget = m_window;
    // "destroy" reports the event; the widget pointer is cleared there.
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}

void GtkHostWindow::report(WindowEventKind kind) {
    WindowEvent event;
    event.label = m_label;
    event.kind = kind;
    event.size = inner_size();
    event.position = outer_position();
    event.scale_factor = scale_factor();
    event.theme = m_theme;
    m_host.report(std::move(event));
}

void GtkHostWindow::theme_may_have_changed() {
    if (m_forced_theme || m_window == nullptr) {
        return;
    }
    const Theme now = system_theme();
    if (now != m_theme) {
        m_theme = now;
        report(WindowEventKind::theme_changed);
    }
}

gboolean GtkHostWindow::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    guarded([&] { static_cast<GtkHostWindow*>(self)->report(WindowEventKind::close_requested); });
    // The core decides: it destroys the window unless a page holds the close.
    return TRUE;
}

void GtkHostWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        if (window->m_window == nullptr) {
            return;
        }
        g_signal_handlers_disconnect_by_data(window->m_window, window);
        if (window->m_webview) {
            window->m_webview->detach();
        }
        window->finish_popup();
        window->m_window = nullptr;
        WindowEvent event;
        event.label = window->m_label;
        event.kind = WindowEventKind::destroyed;
        window->m_host.report(std::move(event));
        window->m_host.retire(window->m_label);
    });
}

gboolean GtkHostWindow::on_configure(GtkWidget* /*widget*/, GdkEventConfigure* /*event*/,
                                     gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        const PhysicalSize size = window->inner_size();
        const PhysicalPosition position = window->outer_position();
        if (size != window->m_last_size) {
            window->m_last_size = size;
            window->report(WindowEventKind::resized);
        }
        if (position != window->m_last_position) {
            window->m_last_position = position;
            window->report(WindowEventKind::moved);
        }
    });
    return FALSE;
}

gboolean GtkHostWindow::on_focus_in(GtkWidget* /*widget*/, GdkEventFocus* /*event*/,
                                    gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        if (!window->m_focused) {
            window->m_focused = true;
            window->report(WindowEventKind::focused);
        }
    });
    return FALSE;
}

gboolean GtkHostWindow::on_focus_out(GtkWidget* /*widget*/, GdkEventFocus* /*event*/,
                                     gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        if (window->m_focused) {
            window->m_focused = false;
            window->report(WindowEventKind::blurred);
        }
    });
    return FALSE;
}

gboolean GtkHostWindow::on_window_state(GtkWidget* /*widget*/, GdkEventWindowState* event,
                                        gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        const auto state = event->new_window_state;
        window->m_minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        window->m_maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        window->m_fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if ((event->changed_mask & GDK_WINDOW_STATE_ABOVE) != 0) {
            window->m_always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
        }
    });
    return FALSE;
}

void GtkHostWindow::on_scale_factor(GObject* /*object*/, GParamSpec* /*pspec*/, gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        if (window->m_window == nullptr) {
            return;
        }
        const int scale = gtk_widget_get_scale_factor(window->m_window);
        if (scale != window->m_last_scale) {
            window->m_last_scale = scale;
            window->report(WindowEventKind::scale_factor_changed);
        }
    });
}

// --- GtkHost ----------------------------------------------------------------------------

void GtkHost::wake() {
    // Thread-safe: adds a source to the default main context and wakes it.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkHost::drain, this, nullptr);
}

gboolean GtkHost::drain(gpointer self) {
    guarded([&] { static_cast<GtkHost*>(self)->m_queue.drain(); });
    return G_SOURCE_REMOVE;
}

gboolean GtkHost::ready(gpointer self) {
    guarded([&] {
        auto* host = static_cast<GtkHost*>(self);
        if (host->m_observer != nullptr) {
            host->m_observer->on_ready();
        }
    });
    return G_SOURCE_REMOVE;
}

void GtkHost::on_theme_setting(GObject* /*object*/, GParamSpec* /*pspec*/, gpointer self) {
    guarded([&] {
        for (auto& [label, window] : static_cast<GtkHost*>(self)->m_windows) {
            window->theme_may_have_changed();
        }
    });
}

void GtkHost::on_network_changed(GNetworkMonitor* /*monitor*/, gboolean available, gpointer self) {
    guarded([&] {
        auto* host = static_cast<GtkHost*>(self);
        const bool now = available != FALSE;
        // The monitor signals every change of the routes; the core hears only of the network
        // going away and coming back.
        if (now == host->m_network_available) {
            return;
        }
        host->m_network_available = now;
        host->post([host, now] {
            if (host->m_observer != nullptr) {
                host->m_observer->on_network_changed(now);
            }
        });
    });
}

int GtkHost::run(HostObserver& observer) {
    m_observer = &observer;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                         G_CALLBACK(on_theme_setting), this);
    }
    GNetworkMonitor* network = g_network_monitor_get_default();
    m_network_available = g_network_monitor_get_network_available(network) != FALSE;
    g_signal_connect(network, "network-changed", G_CALLBACK(on_network_changed), this);
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkHost::ready, this, nullptr);
    if (!m_exit_status) {
        m_running = true;
        gtk_main();
        m_running = false;
    }
    m_queue.close();
    observer.on_exit();
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_signal_handlers_disconnect_by_data(settings, this);
    }
    g_signal_handlers_disconnect_by_data(network, this);
    m_windows.clear();
    m_retired.clear();
    return m_exit_status.value_or(0);
}

void GtkHost::exit(int status) {
    if (m_exit_status) {
        return;
    }
    m_exit_status = status;
    // Stop taking work now; the loop ends after the current turn.
    m_queue.close();
    if (m_running) {
        gtk_main_quit();
    }
}

std::vector<Monitor> GtkHost::monitors() const {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return out;
    }
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        out.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
    }
    return out;
}

std::optional<Monitor> GtkHost::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::nullopt;
    }
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (primary == nullptr || monitor == primary) {
            return describe_monitor(monitor);
        }
    }
    return std::nullopt;
}

std::optional<Monitor> GtkHost::monitor_at(LogicalPoint point) const {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::nullopt;
    }
    // Not gdk_display_get_monitor_at_point: it answers the nearest monitor for a point outside
    // every one.
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle bounds{};
        gdk_monitor_get_geometry(monitor, &bounds);
        if (point.x >= bounds.x && point.y >= bounds.y && point.x < bounds.x + bounds.width &&
            point.y < bounds.y + bounds.height) {
            return describe_monitor(monitor);
        }
    }
    return std::nullopt;
}

std::optional<LogicalPoint> GtkHost::pointer_position() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) {
        return std::nullopt;
    }
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    return LogicalPoint{x, y};
}

Result<Window*> GtkHost::create_window(const WindowSpec& spec) {
    if (m_windows.contains(spec.label)) {
        return fail("a window with label `" + spec.label + "` already exists");
    }
    auto window = std::make_unique<GtkHostWindow>(*this, spec);
    GtkHostWindow* raw = window.get();
    m_windows.emplace(spec.label, std::move(window));
    if (m_menu) {
        raw->set_menu(*m_menu);
    }
    raw->apply_spec_after_creation(spec);
    return raw;
}

void GtkHost::set_menu_bar(const Menu& menu,
                           std::function<void(const std::string& item_id)> on_activate) {
    m_menu = menu;
    m_on_menu_activate = std::move(on_activate);
    for (auto& [label, window] : m_windows) {
        window->set_menu(*m_menu);
    }
}

void GtkHost::menu_item_chosen(const std::string& id) {
    // Reported through the loop, as window events are, never from inside the menu's emission.
    post([this, id] {
        // A copy: the receiver may install another menu, and with it another receiver.
        if (auto on_activate = m_on_menu_activate) {
            on_activate(id);
        }
    });
}

void GtkHost::show_about(const AboutMetadata& about) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* panel = GTK_ABOUT_DIALOG(dialog);
    if (about.name) {
        gtk_about_dialog_set_program_name(panel, about.name->c_str());
    }
    if (about.version) {
        gtk_about_dialog_set_version(panel, about.version->c_str());
    }
    if (about.copyright) {
        gtk_about_dialog_set_copyright(panel, about.copyright->c_str());
    }
    if (about.comments) {
        gtk_about_dialog_set_comments(panel, about.comments->c_str());
    }
    if (about.website) {
        gtk_about_dialog_set_website(panel, about.website->c_str());
    }
    if (about.website_label) {
        gtk_about_dialog_set_website_label(panel, about.website_label->c_str());
    }
    if (about.license) {
        gtk_about_dialog_set_license(panel, about.license->c_str());
    }
    if (about.icon && !about.icon->theme_name.empty()) {
        gtk_about_dialog_set_logo_icon_name(panel, about.icon->theme_name.c_str());
    } else if (about.icon) {
        constexpr int logo_size = 128;
        if (GdkPixbuf* logo = detail::icon_pixbuf(*about.icon, logo_size)) {
            gtk_about_dialog_set_logo(panel, logo);
            g_object_unref(logo);
        }
    }
    std::vector<const gchar*> authors;
    if (about.authors) {
        for (const auto& author : *about.authors) {
            authors.push_back(author.c_str());
        }
        authors.push_back(nullptr);
        gtk_about_dialog_set_authors(panel, authors.data());
    }
    for (auto& [label, window] : m_windows) {
        if (window->is_focused()) {
            gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window->widget()));
        }
    }
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

GtkHostWindow* GtkHost::find_window(const std::string& label) const {
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

Result<Webview*> GtkHost::create_webview(Window& window, const WebviewSpec& spec,
                                         WebviewDelegate& delegate) {
    GtkHostWindow* native = find_window(window.label());
    if (native == nullptr || native != &window || native->widget() == nullptr) {
        return fail("the window is not a live window of this host");
    }
    if (native->webview() != nullptr) {
        return fail("the window `" + window.label() + "` already has a web view");
    }
    auto webview = std::make_unique<GtkHostWebview>(*this, window.label(), spec, delegate);
    GtkHostWebview* raw = webview.get();
    native->attach_webview(std::move(webview));
    raw->start();
    gtk_window_present(GTK_WINDOW(native->widget()));
    return raw;
}

void GtkHost::report(WindowEvent event) {
    // Events go through the loop's queue so the core never runs inside a GTK emission.
    post([this, event = std::move(event)] {
        if (m_observer != nullptr) {
            m_observer->on_window_event(event);
        }
    });
}

void GtkHost::retire(const std::string& label) {
    auto it = m_windows.find(label);
    if (it != m_windows.end()) {
        m_retired.push_back(std::move(it->second));
        m_windows.erase(it);
    }
}

} // namespace detail

Result<std::unique_ptr<Host>> make_gtk_host() {
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return fail("failed to initialise GTK: cannot open display");
    }
    g_set_prgname("velta-desktop");
    g_set_application_name("VELTA");
    return std::unique_ptr<Host>(std::make_unique<detail::GtkHost>());
}

} // namespace velta::host::gtk
