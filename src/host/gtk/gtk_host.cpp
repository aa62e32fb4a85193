// The gtk host: the GTK main loop and the queue that feeds it, monitors and the pointer,
// windows and web views by label, the application menu and the About dialog.

#include "host/gtk/gtk_host.hpp"

#include "host/gtk/gtk_internal.hpp"
#include "host/wayland_display.hpp"

#include <algorithm>
#include <cstdlib>
#include <gdk/gdkwayland.h>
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
    const GCharPtr owned_name{theme_name};
    bool dark = prefer_dark != FALSE;
    if (theme_name != nullptr) {
        std::string name(theme_name);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        dark = dark || name.find("dark") != std::string::npos;
    }
    return dark ? Theme::dark : Theme::light;
}

GdkPoint screen_origin(GdkDisplay* display) {
    GdkMonitor* primary = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    // Wayland has no primary output: the first one, which primary_monitor() answers, stands for
    // it.
    if (primary == nullptr && display != nullptr) {
        primary = gdk_display_get_monitor(display, 0);
    }
    if (primary == nullptr) {
        return {0, 0};
    }
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(primary, &geometry);
    return {geometry.x, geometry.y};
}

bool is_wayland(GdkDisplay* display) {
    return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

Monitor describe_monitor(GdkMonitor* monitor) {
    GdkRectangle geometry{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const GdkPoint origin = screen_origin(gdk_monitor_get_display(monitor));
    geometry.x -= origin.x;
    geometry.y -= origin.y;
    work.x -= origin.x;
    work.y -= origin.y;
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
    const GdkPoint origin = screen_origin(display);
    const double x = point.x + origin.x;
    const double y = point.y + origin.y;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle bounds{};
        gdk_monitor_get_geometry(monitor, &bounds);
        if (x >= bounds.x && y >= bounds.y && x < bounds.x + bounds.width &&
            y < bounds.y + bounds.height) {
            return describe_monitor(monitor);
        }
    }
    return std::nullopt;
}

std::optional<LogicalPoint> GtkHost::pointer_position() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    // On Wayland GDK knows the pointer only over its own windows, relative to them.
    if (pointer == nullptr || is_wayland(display)) {
        return std::nullopt;
    }
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, nullptr, &x, &y);
    const GdkPoint origin = screen_origin(display);
    return LogicalPoint{x - origin.x, y - origin.y};
}

Result<Window*> GtkHost::create_window(const WindowSpec& spec) {
    if (m_windows.contains(spec.label)) {
        return fail("a window with label `" + spec.label + "` already exists");
    }
    auto window = std::make_unique<GtkHostWindow>(*this, spec);
    GtkHostWindow* raw = window.get();
    m_windows.emplace(spec.label, std::move(window));
    if (m_first_window.empty()) {
        m_first_window = spec.label;
    }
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

namespace {

// The credits under the panel's own page, as the text was written; a long text scrolls.
void add_about_credits(GtkAboutDialog* panel, const std::string& credits) {
    constexpr int max_height = 160;
    GtkWidget* text = gtk_label_new(credits.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    gtk_label_set_selectable(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), max_height);
    gtk_container_add(GTK_CONTAINER(scroll), text);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(panel));
    gtk_box_pack_end(GTK_BOX(area), scroll, FALSE, FALSE, 0);
    gtk_widget_show_all(scroll);
}

} // namespace

void GtkHost::show_about(const AboutMetadata& about) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* panel = GTK_ABOUT_DIALOG(dialog);
    if (about.name) {
        gtk_about_dialog_set_program_name(panel, about.name->c_str());
    }
    if (const auto version = about_version_line(about)) {
        gtk_about_dialog_set_version(panel, version->c_str());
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
        if (const GObjectPtr<GdkPixbuf> logo = detail::icon_pixbuf(*about.icon, logo_size)) {
            gtk_about_dialog_set_logo(panel, logo.get());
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
    if (about.credits && !about.credits->empty()) {
        add_about_credits(panel, *about.credits);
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

InstanceClaim GtkHost::claim_instance(const InstanceRequest& request) {
    auto claim = InstanceService::claim(request, m_startup_token, [this](const std::string& token) {
        GtkHostWindow* window = find_window(m_first_window);
        if (window == nullptr) {
            return;
        }
        // The token lets the desktop give the focus to a window the user asked for again;
        // without one the window is presented as any request to show it is.
        if (!token.empty()) {
            gtk_window_set_startup_id(GTK_WINDOW(window->widget()), token.c_str());
        }
        gtk_window_present(GTK_WINDOW(window->widget()));
    });
    m_instance = std::move(claim.service);
    return claim.answer;
}

} // namespace detail

namespace {

FatalEnd fatal_end_of_log = nullptr;

std::string_view log_field(const GLogField* fields, gsize count, std::string_view key) {
    for (gsize i = 0; i < count; ++i) {
        if (key == fields[i].key && fields[i].value != nullptr) {
            return fields[i].length < 0
                       ? std::string_view(static_cast<const char*>(fields[i].value))
                       : std::string_view(static_cast<const char*>(fields[i].value),
                                          static_cast<std::size_t>(fields[i].length));
        }
    }
    return {};
}

// Every GLib message passes here. An error would stop the process with a trap when written;
// the program ends in its own words instead. The rest is written as GLib writes it.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                           gpointer /*data*/) {
    if ((level & G_LOG_LEVEL_ERROR) != 0 && fatal_end_of_log != nullptr) {
        const std::string_view domain = log_field(fields, count, "GLIB_DOMAIN");
        std::string message = "error while running VELTA: ";
        if (!domain.empty()) {
            message.append(domain).append(": ");
        }
        message.append(log_field(fields, count, "MESSAGE"));
        fatal_end_of_log(message);
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

// The engine's sandbox reaches the Wayland display only under a plain name in the runtime folder
// (host/wayland_display.hpp). Renames a path inside that folder to its plain name before anything
// connects; answers a path it cannot reach.
std::optional<std::string> prepare_wayland_display() {
    // NOLINTBEGIN(concurrency-mt-unsafe): no thread has started yet
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime_folder = std::getenv("XDG_RUNTIME_DIR");
    const WaylandDisplayName name = sandbox_display_name(
        display != nullptr ? display : "", runtime_folder != nullptr ? runtime_folder : "");
    if (name.kind == WaylandDisplayName::Kind::renamed) {
        ::setenv("WAYLAND_DISPLAY", name.name.c_str(), 1);
    }
    // NOLINTEND(concurrency-mt-unsafe)
    if (name.kind == WaylandDisplayName::Kind::unreachable) {
        return name.name;
    }
    return std::nullopt;
}

} // namespace

Result<std::unique_ptr<Host>> make_gtk_host(const std::string& application_id, FatalEnd fatal_end) {
    fatal_end_of_log = fatal_end;
    // GLib takes one writer for the life of the process.
    static const bool writer_set = [] {
        g_log_set_writer_func(write_log, nullptr, nullptr);
        return true;
    }();
    static_cast<void>(writer_set);
    const std::optional<std::string> unreachable_display = prepare_wayland_display();
    // GDK takes the X11 startup id out of the environment when it opens the display; a start
    // that hands over passes it (or the Wayland activation token) on to the running process.
    std::string startup_token;
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread has started yet
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            startup_token = value;
            break;
        }
    }
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return fail("failed to initialise GTK: cannot open display");
    }
    if (unreachable_display && detail::is_wayland(gdk_display_get_default())) {
        return fail("the Wayland display " + *unreachable_display +
                    " is outside the runtime folder (XDG_RUNTIME_DIR), where the page's content "
                    "process cannot reach it");
    }
    // The program name names the website data and cache folders (which must not move, or the
    // user would be signed out) and, with the class, the X11 window class that the desktop
    // entry's StartupWMClass gives; the Wayland app id is the entry's own name, set on each
    // window.
    g_set_prgname("velta-desktop");
    gdk_set_program_class("velta-desktop");
    g_set_application_name("VELTA");
    return std::unique_ptr<Host>(
        std::make_unique<detail::GtkHost>(application_id, std::move(startup_token)));
}

} // namespace velta::host::gtk
