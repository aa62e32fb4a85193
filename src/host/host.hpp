#pragma once

// The host boundary: everything the shell asks of the desktop (event loop, windows, screens).
// Windows are described to the host as data; the host translates them to native objects.
//
// Threads: every call here runs on the main thread (the thread that called Host::run), except
// Host::post, which any thread may call.
//
// Screen positions (of windows, monitors, work areas and the pointer, asked or given) are
// measured from the top-left corner of the primary monitor, y downwards, whatever corner the
// windowing system counts from; a monitor left of or above the primary one has negative ones.

#include "host/menu.hpp"
#include "host/webview.hpp"
#include "support/error.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velta::host {

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const PhysicalRect&) const = default;
};

enum class Theme { light, dark };

struct Monitor {
    // The monitor's model text, when the desktop knows one.
    std::optional<std::string> name;
    PhysicalSize size;
    PhysicalPosition position;
    PhysicalRect work_area;
    double scale_factor = 1.0;
};

// A point of the desktop in logical units (points), from the top-left corner of the primary
// monitor, y downwards.
struct LogicalPoint {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPoint&) const = default;
};

enum class TitleBarStyle { visible, transparent, overlay };

// A window to create. Sizes and positions are logical (points).
struct WindowSpec {
    std::string label;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool drag_drop_enabled = true;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool hidden_title = false;
    std::optional<std::uint32_t> background_rgba; // 0xRRGGBBAA
};

enum class WindowEventKind {
    resized,         // size: new physical inner size
    moved,           // position: new physical outer position
    close_requested, // the user or the window manager asked to close
    destroyed,
    focused,
    blurred,
    scale_factor_changed, // scale_factor and size
    theme_changed,        // theme
    // Not reported by hosts: raised by the window manager once a window has been made.
    created,
};

struct WindowEvent {
    std::string label;
    WindowEventKind kind = WindowEventKind::resized;
    PhysicalSize size;
    PhysicalPosition position;
    double scale_factor = 1.0;
    Theme theme = Theme::light;
};

// A native window. Owned by the host; valid until its `destroyed` event has been reported.
// Main thread only.
class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual const std::string& label() const = 0;
    [[nodiscard]] virtual std::string title() const = 0;
    virtual void set_title(const std::string& title) = 0;

    [[nodiscard]] virtual double scale_factor() const = 0;
    [[nodiscard]] virtual PhysicalSize inner_size() const = 0;
    [[nodiscard]] virtual PhysicalSize outer_size() const = 0;
    [[nodiscard]] virtual PhysicalPosition inner_position() const = 0;
    [[nodiscard]] virtual PhysicalPosition outer_position() const = 0;
    // Whether the windowing system tells where the window is on the screen, and the size of the
    // frame around its content. A Wayland compositor tells neither (the frame's size is known
    // when the window draws its own); what it keeps to itself is not answered with made-up
    // numbers, so the positions and the outer size above mean nothing when these say false.
    [[nodiscard]] virtual bool knows_position() const { return true; }
    [[nodiscard]] virtual bool knows_outer_size() const { return true; }
    // The monitor that holds most of the window, if any.
    [[nodiscard]] virtual std::optional<Monitor> current_monitor() const = 0;
    [[nodiscard]] virtual Theme theme() const = 0;

    [[nodiscard]] virtual bool is_visible() const = 0;
    [[nodiscard]] virtual bool is_focused() const = 0;
    [[nodiscard]] virtual bool is_minimized() const = 0;
    [[nodiscard]] virtual bool is_maximized() const = 0;
    [[nodiscard]] virtual bool is_fullscreen() const = 0;
    [[nodiscard]] virtual bool is_resizable() const = 0;
    [[nodiscard]] virtual bool is_decorated() const = 0;

    virtual void set_minimized(bool minimized) = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;

    // Destroys the native window without a close request; `destroyed` is reported after.
    virtual void destroy() = 0;

    // The web view filling the window, or null before one is created.
    [[nodiscard]] virtual Webview* webview() const = 0;

    // --- What the page may ask about its window (the window family) ---
    // The window manager's maximize (zoom) control is offered.
    [[nodiscard]] virtual bool is_maximizable() const = 0;
    [[nodiscard]] virtual bool is_minimizable() const = 0;
    [[nodiscard]] virtual bool is_closable() const = 0;
    // The window takes input (no modal state has made it insensitive).
    [[nodiscard]] virtual bool is_enabled() const = 0;
    [[nodiscard]] virtual bool is_always_on_top() const = 0;
    // Where the web view lies in the content area (top-left origin) and its size, physical.
    // Null when the window has no web view.
    [[nodiscard]] virtual std::optional<PhysicalRect> webview_frame() const = 0;

    // Shows `menu` as a context menu over the window's content: its top-left corner at `at`
    // (logical, from the content's top-left corner), or at the pointer when `at` is absent.
    // A popup still open is closed first (its `done` reports nothing chosen). `done` runs once
    // on the main thread when the menu closes, with the id of the chosen item, or nullopt when
    // the user chose nothing; it is dropped without running when the loop ends first.
    virtual void popup_menu(const Menu& menu, std::optional<LogicalPoint> at,
                            std::function<void(std::optional<std::string> chosen_id)> done) = 0;
};

// The answer to an exit request.
enum class ExitDecision { proceed, prevent };

// The core's side of the boundary: what the host reports. Called on the main thread only.
class HostObserver {
public:
    virtual ~HostObserver() = default;
    // The loop runs and windows may be created.
    virtual void on_ready() = 0;
    virtual void on_window_event(const WindowEvent& event) = 0;
    // The loop is about to end (after an exit that was not prevented, or a quit). Runs once.
    virtual void on_exit() = 0;
    // The system's network went away (false) or came back (true); reported on changes only.
    virtual void on_network_changed(bool /*available*/) {}
};

// The persistent website data store a start opens, and the application it belongs to. One
// process per user and store runs; a second start hands over to it.
struct InstanceRequest {
    std::string application_id;
    // The store's 16-byte identifier; none for the program's default persistent store.
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
};

// What a start found when it asked to be the store's one process.
enum class InstanceClaim {
    first,            // nobody else runs on the store: this process goes on
    handed_over,      // the running one was asked to present its window; this start ends
    running_elsewhere // one runs on the store but cannot be reached (no session bus)
};

// The desktop. One per process; created and run on the main thread.
class Host {
public:
    virtual ~Host() = default;

    // Runs the event loop on the calling thread until it ends; returns the exit status.
    virtual int run(HostObserver& observer) = 0;

    // Runs `task` on the main thread's loop. The only thread-safe call. Returns false, dropping
    // the task, when the loop has ended or is ending, so a waiter's one-shot reply breaks
    // instead of hanging.
    virtual bool post(std::move_only_function<void()> task) = 0;

    // Ends the loop with `status` after the current turn: the observer's on_exit runs, then
    // run() returns. Used for an exit request that nobody prevented and for Quit.
    virtual void exit(int status) = 0;

    // Makes this process the one that runs on `request`'s store, or hands the start over to the
    // process that does (which presents its main window, with the activation token the desktop
    // gave this start). Called once, before any window or web view exists.
    virtual InstanceClaim claim_instance(const InstanceRequest& request) = 0;

    [[nodiscard]] virtual std::vector<Monitor> monitors() const = 0;
    [[nodiscard]] virtual std::optional<Monitor> primary_monitor() const = 0;

    // --- Screens and pointer (the window family) ---
    // The first monitor, in the desktop's order, whose bounds in logical units contain the
    // point (compared as it is, not converted from pixels); nullopt when none does.
    [[nodiscard]] virtual std::optional<Monitor> monitor_at(LogicalPoint point) const = 0;
    // Where the pointer is on the desktop, in logical units; nullopt when there is no pointer or
    // the windowing system does not tell where it is (Wayland).
    [[nodiscard]] virtual std::optional<LogicalPoint> pointer_position() const = 0;

    // Creates a window (shown and focused as its description asks). The host keeps ownership; the
    // pointer is valid until the window's `destroyed` event.
    virtual Result<Window*> create_window(const WindowSpec& spec) = 0;

    // Creates the web view that fills `window` (one per window), registers its private schemes,
    // message handler and initialisation scripts, and starts loading its first address. The
    // delegate must outlive the window.
    virtual Result<Webview*> create_webview(Window& window, const WebviewSpec& spec,
                                            WebviewDelegate& delegate) = 0;

    // Makes `menu` the application's menu (replacing the one before); `on_activate` receives the
    // id of each item the user chooses, on the main thread. The host keeps a copy of the menu.
    virtual void set_menu_bar(const Menu& menu,
                              std::function<void(const std::string& item_id)> on_activate) = 0;
    // Shows the About panel with what `about` holds.
    virtual void show_about(const AboutMetadata& about) = 0;

    // The operating-system name written into page scripts ("linux", "macos", ...).
    [[nodiscard]] virtual std::string os_name() const = 0;
};

} // namespace velta::host
