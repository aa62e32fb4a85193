// The gtk host's window: its creation from a description, geometry and state queries, and
// the window events it reports.

#include "host/gtk/gtk_internal.hpp"
#include "support/main_thread.hpp"

#include <algorithm>
#include <cmath>
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <optional>
#include <string>

namespace velta::host::gtk::detail {

namespace {

// The window draws its own frame (a header bar, borders): GTK marks such a window.
bool client_decorated(GtkWidget* window) {
    // GTK puts one of two style classes on a window that draws its own frame: "csd" when it can
    // draw a translucent shadow around it, "solid-csd" when it cannot. Either one counts.
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    return gtk_style_context_has_class(style, "csd") != FALSE ||
           gtk_style_context_has_class(style, "solid-csd") != FALSE;
}

// Has the shape of a GtkCallback, so drawn_frame() can pass it to a container walk; the rectangle
// behind `frame` gathers the result from one child to the next. Hidden children are skipped, since
// they draw nothing.
void add_allocation(GtkWidget* child, gpointer frame) {
    if (gtk_widget_get_visible(child) == FALSE) {
        return;
    }
    GtkAllocation allocation{};
    gtk_widget_get_allocation(child, &allocation);
    auto* rect = static_cast<GdkRectangle*>(frame);
    // An empty rectangle means no child has been taken yet, so the first one replaces it. A union
    // would pull in the corner at 0,0: a lone child of 800x600 at (20, 10) would come out as
    // 820x610 at (0, 0).
    if (rect->width == 0 || rect->height == 0) {
        *rect = allocation;
    } else {
        gdk_rectangle_union(rect, &allocation, rect);
    }
}

// What the window draws of itself, in application pixels: its children (the header bar of
// client-side decorations and the content) together, without the margin GTK leaves around
// them for the shadow.
GdkRectangle drawn_frame(GtkWidget* window) {
    GdkRectangle frame{};
    // The forall walk also visits a container's internal children, such as the header bar, which
    // gtk_container_foreach would pass over. With no visible child the result stays 0x0.
    gtk_container_forall(GTK_CONTAINER(window), add_allocation, &frame);
    return frame;
}

} // namespace

// Builds the whole widget tree but shows nothing; apply_spec_after_creation() does that. The
// signal handlers receive the raw `this`, so the object must stay at its address for as long as
// they are connected.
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
    // GTK sizes windows in application pixels, not device pixels, and in whole numbers: a width of
    // 800.5 becomes 801.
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
    // One bound of a pair is enough to set the hint. The other then gets a value that does not
    // restrict: 0 for a minimum, G_MAXINT16 for a maximum. A maximum width of 800 alone gives 800
    // by 32767.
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
        // The mask tells GTK which fields of the structure to read, so the zeros left in the
        // others are not taken as limits.
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }

    // A position needs both coordinates; with only one given the window is centred. The screen
    // origin is added here, and inner_position() and outer_position() subtract it again: with an
    // origin at x = 100, a requested x of 50 is sent to GTK as 150.
    if (spec.x && spec.y) {
        const GdkPoint origin = screen_origin(gtk_widget_get_display(GTK_WIDGET(window)));
        gtk_window_move(window, static_cast<int>(std::lround(*spec.x)) + origin.x,
                        static_cast<int>(std::lround(*spec.y)) + origin.y);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    // The content area, under an overlay that can lay the menu bar over its top edge without
    // taking space from it; the web view replaces the content when one is attached.
    m_overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(m_window), m_overlay);
    // A placeholder that fills the overlay's single main slot until attach_webview() removes it.
    GtkWidget* content = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(m_overlay), content);

    if (spec.background_rgba || spec.transparent) {
        // Zero-initialised, this is black with an alpha of 0, so a transparent window without a
        // background colour of its own gets a fully clear one.
        GdkRGBA color{};
        if (spec.background_rgba) {
            color = gdk_rgba(*spec.background_rgba);
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_widget_override_background_color(m_window, GTK_STATE_FLAG_NORMAL, &color);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (spec.transparent) {
        // A visual with an alpha channel has to be chosen before the widget is realized, so it is
        // done here and not when the window is shown. If the screen has none, the window keeps its
        // default visual.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window))) {
            gtk_widget_set_visual(m_window, visual);
        }
        gtk_widget_set_app_paintable(m_window, TRUE);
    }

    // The handlers are connected after the setup above, so none of it reaches them. Each gets
    // `this` as its data, which is also the key by which on_destroy() and the destructor
    // disconnect them all at once.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
    // Connected to run after GTK's own map handling, because on_map() needs the GdkWindow to
    // exist.
    g_signal_connect_after(m_window, "map", G_CALLBACK(on_map), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(m_window, "key-release-event", G_CALLBACK(on_key_release), this);
    gtk_widget_add_events(m_window,
                          GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_POINTER_MOTION_MASK);
    // The starting value for theme_may_have_changed() to compare with, and the theme that report()
    // puts into events.
    m_theme = theme();
}

// Covers a window that destroy() has not already taken down. After destroy(), on_destroy() has
// cleared m_window, so the last block is skipped and the reference is not released twice.
GtkHostWindow::~GtkHostWindow() {
    // The loop has ended: a context menu still open is taken down without a report.
    if (m_popup) {
        // Handlers go before the widget does, or its destruction would call back into an object
        // that is itself being destroyed.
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
        // With on_destroy() disconnected first, this path reports no destroyed event and does not
        // call the host's retire().
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
        // Gives back the reference taken by g_object_ref_sink() in the constructor.
        g_object_unref(m_window);
        m_window = nullptr;
    }
}

Webview* GtkHostWindow::webview() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_webview.get();
}

// Takes ownership of the web view and puts its widget in the overlay's main slot.
void GtkHostWindow::attach_webview(std::unique_ptr<GtkHostWebview> webview) {
    // The overlay holds one main child at a time, so the placeholder or an earlier view has to
    // leave before the new one is added.
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(m_overlay))) {
        gtk_container_remove(GTK_CONTAINER(m_overlay), old);
    }
    // Replacing the pointer deletes an earlier web view, which is why its widget is taken out of
    // the overlay first.
    m_webview = std::move(webview);
    GtkWidget* view = m_webview->widget();
    gtk_container_add(GTK_CONTAINER(m_overlay), view);
    gtk_widget_show(view);
    // A click while Alt is down (Alt+click) is no press of Alt alone.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_pointer_press), this);
    // Keystrokes go to the page at once.
    gtk_widget_grab_focus(view);
}

// Sticky, fullscreen and maximized are requested before the window is shown; GTK remembers them
// and applies them when it maps, so the window does not first appear at its normal size.
void GtkHostWindow::apply_spec_after_creation(const WindowSpec& spec) {
    GtkWindow* window = GTK_WINDOW(m_window);
    if (spec.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    // Fullscreen wins when both are asked for; the maximized request is then dropped.
    if (spec.fullscreen) {
        gtk_window_fullscreen(window);
    } else if (spec.maximized) {
        gtk_window_maximize(window);
    }
    gtk_widget_show_all(m_window);
    // show_all has marked the children visible as well, and hiding affects the toplevel alone, so
    // the content is ready when the window is shown later.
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
    VELTA_ASSERT_MAIN_THREAD();
    // Once the widget is gone, queries answer from the m_last_ fields that destroy() filled.
    if (m_window == nullptr) {
        return m_last_title;
    }
    // GTK returns null for a window without a title, and a std::string must not be built from
    // null.
    const char* text = gtk_window_get_title(GTK_WINDOW(m_window));
    return text != nullptr ? text : "";
}

void GtkHostWindow::set_title(const std::string& title) {
    VELTA_ASSERT_MAIN_THREAD();
    // Kept even without a widget, so title() returns the new text after destruction too.
    m_last_title = title;
    if (m_window != nullptr) {
        gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    }
}

double GtkHostWindow::scale_factor() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_window != nullptr ? gtk_widget_get_scale_factor(m_window) : m_last_scale;
}

// The client area in physical pixels. GTK reports application pixels without client-side
// decorations, so 800x600 at a scale of 2 becomes 1600x1200. Clamping to 0 comes before the cast,
// since a negative number would wrap to a huge unsigned one.
PhysicalSize GtkHostWindow::inner_size() const {
    VELTA_ASSERT_MAIN_THREAD();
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
    VELTA_ASSERT_MAIN_THREAD();
    // The GdkWindow exists only once the widget is realized. Before that, and after destruction,
    // no frame can be measured and the inner size stands in for it.
    GdkWindow* gdk = m_window != nullptr ? gtk_widget_get_window(m_window) : nullptr;
    if (gdk == nullptr) {
        return inner_size();
    }
    GdkRectangle frame{};
    if (is_wayland(gdk_window_get_display(gdk))) {
        // GDK counts the shadow's margin in; the frame is what the window draws.
        frame = drawn_frame(m_window);
    } else {
        // Elsewhere the extents take in the title bar and borders that the window manager adds.
        gdk_window_get_frame_extents(gdk, &frame);
    }
    const int scale = gtk_widget_get_scale_factor(m_window);
    return {static_cast<std::uint32_t>(std::max(0, frame.width * scale)),
            static_cast<std::uint32_t>(std::max(0, frame.height * scale))};
}

// Wayland does not tell a client where its window is on the screen. A destroyed window counts as
// known because its position comes from m_last_position.
bool GtkHostWindow::knows_position() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_window == nullptr || !is_wayland(gtk_widget_get_display(m_window));
}

bool GtkHostWindow::knows_outer_size() const {
    VELTA_ASSERT_MAIN_THREAD();
    // Without decorations, or with the window's own, the frame is the window's to know; the one
    // a Wayland compositor draws is not.
    return knows_position() || gtk_window_get_decorated(GTK_WINDOW(m_window)) == FALSE ||
           client_decorated(m_window);
}

// Where the client area starts, relative to the screen origin and in physical pixels. The origin
// is subtracted before scaling: a root x of 150 with an origin of 100 and a scale of 2 gives 100.
PhysicalPosition GtkHostWindow::inner_position() const {
    VELTA_ASSERT_MAIN_THREAD();
    GdkWindow* gdk = m_window != nullptr ? gtk_widget_get_window(m_window) : nullptr;
    if (gdk == nullptr) {
        return m_last_position;
    }
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const GdkPoint origin = screen_origin(gdk_window_get_display(gdk));
    const int scale = gtk_widget_get_scale_factor(m_window);
    return {(x - origin.x) * scale, (y - origin.y) * scale};
}

// Like inner_position(), but measured from the corner of the frame, so a window manager's title
// bar lies inside it.
PhysicalPosition GtkHostWindow::outer_position() const {
    VELTA_ASSERT_MAIN_THREAD();
    GdkWindow* gdk = m_window != nullptr ? gtk_widget_get_window(m_window) : nullptr;
    if (gdk == nullptr) {
        return m_last_position;
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const GdkPoint origin = screen_origin(gdk_window_get_display(gdk));
    const int scale = gtk_widget_get_scale_factor(m_window);
    return {(frame.x - origin.x) * scale, (frame.y - origin.y) * scale};
}

// Empty while the window is not realized, after it is destroyed, or when GDK finds no monitor for
// it.
std::optional<Monitor> GtkHostWindow::current_monitor() const {
    VELTA_ASSERT_MAIN_THREAD();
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

// A theme forced by the description wins over the system's.
Theme GtkHostWindow::theme() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_forced_theme.value_or(system_theme());
}

bool GtkHostWindow::is_visible() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_window != nullptr && gtk_widget_get_visible(m_window) != FALSE;
}

// m_focused follows the focus events through on_focus_in() and on_focus_out(), and both it and
// GTK's active flag must agree.
bool GtkHostWindow::is_focused() const {
    VELTA_ASSERT_MAIN_THREAD();
    // The window's "focused" state flag is set even without a window manager; activity and
    // focus events are what tell.
    return m_window != nullptr && gtk_window_is_active(GTK_WINDOW(m_window)) != FALSE && m_focused;
}

bool GtkHostWindow::is_closable() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_window != nullptr && gtk_window_get_deletable(GTK_WINDOW(m_window)) != FALSE;
}

bool GtkHostWindow::is_enabled() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_window != nullptr && gtk_widget_is_sensitive(m_window) != FALSE;
}

// The web view's rectangle within the window, in physical pixels; empty without a window, a web
// view or its widget. An offset of (0, 40) at a scale of 2 is returned as (0, 80).
std::optional<PhysicalRect> GtkHostWindow::webview_frame() const {
    VELTA_ASSERT_MAIN_THREAD();
    if (m_window == nullptr || !m_webview || m_webview->widget() == nullptr) {
        return std::nullopt;
    }
    GtkWidget* view = m_webview->widget();
    int x = 0;
    int y = 0;
    // Relative to the toplevel, so anything drawn above the view (a menu bar) shows.
    if (gtk_widget_translate_coordinates(view, m_window, 0, 0, &x, &y) == FALSE) {
        // GTK cannot translate while either widget is unrealized or they share no toplevel; the
        // view is then taken to start at the window's corner.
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

// Falls back to the value from the description once the widget is gone.
bool GtkHostWindow::is_resizable() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_window != nullptr ? gtk_window_get_resizable(GTK_WINDOW(m_window)) != FALSE
                               : m_resizable;
}

bool GtkHostWindow::is_decorated() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_window != nullptr ? gtk_window_get_decorated(GTK_WINDOW(m_window)) != FALSE
                               : m_decorated;
}

// Only a request to the window manager, which may act later or not at all. m_minimized is
// therefore left alone here and follows in on_window_state(); set_maximized() and set_fullscreen()
// work the same way.
void GtkHostWindow::set_minimized(bool minimized) {
    VELTA_ASSERT_MAIN_THREAD();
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
    VELTA_ASSERT_MAIN_THREAD();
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
    VELTA_ASSERT_MAIN_THREAD();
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
    VELTA_ASSERT_MAIN_THREAD();
    if (m_window != nullptr) {
        gtk_widget_show_all(m_window);
    }
}

// Presenting also shows a hidden window and restores a minimized one, beyond asking for the focus.
void GtkHostWindow::focus() {
    VELTA_ASSERT_MAIN_THREAD();
    if (m_window != nullptr) {
        gtk_window_present(GTK_WINDOW(m_window));
    }
}

// Saves the state, then destroys the widget; on_destroy() runs inside that call and does the rest.
// A second call finds m_window null and returns.
void GtkHostWindow::destroy() {
    VELTA_ASSERT_MAIN_THREAD();
    if (m_window == nullptr) {
        return;
    }
    // The queries need a live widget, so their answers are saved before it is destroyed. The
    // position kept is that of the outer frame.
    m_last_size = inner_size();
    m_last_position = outer_position();
    m_last_scale = gtk_widget_get_scale_factor(m_window);
    m_last_title = title();
    // on_destroy() clears m_window during the destruction, so the pointer is kept in a local for
    // the final unref. Nothing after the destruction touches a member.
    GtkWidget* widget = m_window;
    // "destroy" reports the event; the widget pointer is cleared there.
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}

// Each event carries a full snapshot of the geometry, scale and theme as they are now, whatever
// its kind. Handlers update their m_last_ field or flag before calling this.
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

// A forced theme does not follow the system, so there is nothing to report. Otherwise an event
// goes out only when the system's theme differs from the last one seen, so repeated calls are
// harmless.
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

// TRUE stops GTK's default handling, which would destroy the widget as soon as this returns.
gboolean GtkHostWindow::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    guarded([&] { static_cast<GtkHostWindow*>(self)->report(WindowEventKind::close_requested); });
    // The core decides: it destroys the window unless a page holds the close.
    return TRUE;
}

void GtkHostWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        // GTK may emit "destroy" more than once for a widget; a cleared pointer means the work is
        // done.
        if (window->m_window == nullptr) {
            return;
        }
        // Disconnected first, so that the rest of the teardown sets off no more focus, state or
        // configure handlers.
        g_signal_handlers_disconnect_by_data(window->m_window, window);
        if (window->m_webview) {
            window->m_webview->detach();
        }
        window->finish_popup();
        // Cleared before the report, so a query made while the event is handled answers from the
        // saved values and does not touch the dying widget.
        window->m_window = nullptr;
        // Filled by hand and not through report(): only the label and kind are set, with no
        // snapshot of a widget that is going away.
        WindowEvent event;
        event.label = window->m_label;
        event.kind = WindowEventKind::destroyed;
        window->m_host.report(std::move(event));
        // Comes last, after the destroyed event has been handed over; the window is not used past
        // this point.
        window->m_host.retire(window->m_label);
    });
}

// GTK sends the same event for moves and resizes, and also when neither value differs. Comparing
// with the last known values splits it: a window dragged from x = 0 to x = 10 reports only a move,
// while dragging its left edge can report both.
gboolean GtkHostWindow::on_configure(GtkWidget* /*widget*/, GdkEventConfigure* /*event*/,
                                     gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        const PhysicalSize size = window->inner_size();
        const PhysicalPosition position = window->outer_position();
        if (size != window->m_last_size) {
            // Stored before the report, so a configure event that arrives while it is handled does
            // not report the same size again.
            window->m_last_size = size;
            window->report(WindowEventKind::resized);
        }
        if (position != window->m_last_position) {
            window->m_last_position = position;
            window->report(WindowEventKind::moved);
        }
    });
    // FALSE lets GTK go on with its own handling of the event, which it needs to lay out the
    // window.
    return FALSE;
}

gboolean GtkHostWindow::on_focus_in(GtkWidget* /*widget*/, GdkEventFocus* /*event*/,
                                    gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        // Reports a change only, so a repeated focus-in event does not produce a second focused
        // event.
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
        // The new state is complete, not a difference, so these three flags can be read from it on
        // every event.
        const auto state = event->new_window_state;
        window->m_minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        window->m_maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        window->m_fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        // Read only when this bit has changed. Otherwise a window created always on top would lose
        // its flag at the first unrelated event, say a maximize, if the window manager does not
        // report the bit.
        if ((event->changed_mask & GDK_WINDOW_STATE_ABOVE) != 0) {
            window->m_always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
        }
    });
    return FALSE;
}

void GtkHostWindow::on_map(GtkWidget* widget, gpointer self) {
    guarded([&] {
        // GTK makes the Wayland toplevel when the window maps, with the program name as its app
        // id; the compositor is told the desktop entry's name instead.
        GdkWindow* gdk = gtk_widget_get_window(widget);
        // Other display servers have no such id to set, and the Wayland call accepts only a
        // Wayland window.
        if (gdk != nullptr && GDK_IS_WAYLAND_WINDOW(gdk)) {
            gdk_wayland_window_set_application_id(
                gdk, static_cast<GtkHostWindow*>(self)->m_host.application_id().c_str());
        }
    });
}

void GtkHostWindow::on_scale_factor(GObject* /*object*/, GParamSpec* /*pspec*/, gpointer self) {
    guarded([&] {
        auto* window = static_cast<GtkHostWindow*>(self);
        if (window->m_window == nullptr) {
            return;
        }
        const int scale = gtk_widget_get_scale_factor(window->m_window);
        // A property notification does not prove that the value differs, so going from 1 to 2 is
        // reported once and a repeated 2 is not.
        if (scale != window->m_last_scale) {
            window->m_last_scale = scale;
            window->report(WindowEventKind::scale_factor_changed);
        }
    });
}

} // namespace velta::host::gtk::detail
