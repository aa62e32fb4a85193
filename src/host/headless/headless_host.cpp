// The simulated desktop: its loop, monitors, window creation, menus and what the tests do as
// the user would (close, resize, move, focus, theme, pointer, network).

#include "host/headless/headless_host.hpp"

#include "support/log.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>

namespace velta::host::headless {

// Simulates a desktop for tests on a single task queue. The simulated user and system actions post
// closures that look their window up when they run, and most of the resulting window events go
// through `report`, which posts again, so the observer hears of a change after the step that made
// it. Windows, monitors and the pointer are stored on the desktop's plane, and answers to callers
// are shifted by `screen_origin` to start at the main monitor's corner. `start` sets the observer
// and so comes before the first drain. `exit` only notes a status; `finish_if_exiting` ends the
// loop between drains.
HeadlessConfig default_config() {
    Monitor monitor;
    monitor.name = "Headless 1";
    monitor.size = {1920, 1080};
    monitor.position = {0, 0};
    monitor.work_area = {{0, 32}, {1920, 1048}};
    monitor.scale_factor = 1.0;
    HeadlessConfig config;
    config.monitors.push_back(monitor);
    return config;
}

HeadlessHost::HeadlessHost(HeadlessConfig config) : m_config(std::move(config)) {
    // `main_monitor` indexes the list with `at`, which throws on an empty list, so there must be
    // at least one monitor. The rest of the caller's configuration stays as given.
    if (m_config.monitors.empty()) {
        m_config.monitors = default_config().monitors;
    }
    // Comes after the list is known to be non-empty, so that index 0 exists. With two monitors, a
    // `primary` of 2 becomes 0.
    if (m_config.primary >= m_config.monitors.size()) {
        m_config.primary = 0;
    }
}

HeadlessHost::~HeadlessHost() {
    // Queued closures hold `this`. Members die in reverse order of declaration, the windows before
    // the queue, so the queue is closed here while everything is still alive.
    m_queue.close();
}

LogicalPoint HeadlessHost::screen_origin() const {
    const Monitor& main = main_monitor();
    return {.x = main.position.x / main.scale_factor, .y = main.position.y / main.scale_factor};
}

Monitor HeadlessHost::on_screen(const Monitor& monitor) const {
    const LogicalPoint origin = screen_origin();
    const double scale = monitor.scale_factor;
    // Pixels to points by the monitor's own scale, minus the origin in points, then back to
    // pixels. With the main monitor at x 1920 and scale 1, a monitor at pixel 5760 with scale 1.5
    // is at point 3840, moves to 1920 and comes out at pixel 2880.
    const auto shift = [scale](std::int32_t physical, double by) {
        return static_cast<std::int32_t>(std::lround((physical / scale - by) * scale));
    };
    Monitor out = monitor;
    out.position = {shift(monitor.position.x, origin.x), shift(monitor.position.y, origin.y)};
    out.work_area.position = {shift(monitor.work_area.position.x, origin.x),
                              shift(monitor.work_area.position.y, origin.y)};
    return out;
}

std::optional<std::size_t> HeadlessHost::monitor_index_at(LogicalPoint point) const {
    for (std::size_t i = 0; i < m_config.monitors.size(); ++i) {
        const Monitor& monitor = m_config.monitors[i];
        const double scale = monitor.scale_factor;
        const double left = monitor.position.x / scale;
        const double top = monitor.position.y / scale;
        // The right and bottom edges are outside, so x 1920 is not on a 1920-point monitor that
        // starts at 0. Different scales can make monitors overlap in points: one at pixel 1920
        // with scale 2 starts at point 960. The lower index then wins.
        if (point.x >= left && point.y >= top && point.x < left + monitor.size.width / scale &&
            point.y < top + monitor.size.height / scale) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<Monitor> HeadlessHost::monitors() const {
    std::vector<Monitor> out;
    out.reserve(m_config.monitors.size());
    for (const Monitor& monitor : m_config.monitors) {
        out.push_back(on_screen(monitor));
    }
    return out;
}

std::optional<Monitor> HeadlessHost::primary_monitor() const {
    return on_screen(main_monitor());
}

std::optional<Monitor> HeadlessHost::monitor_at(LogicalPoint point) const {
    const LogicalPoint origin = screen_origin();
    // `point` is measured from the main monitor's corner but the search works on the plane, so the
    // origin is added first; the monitor found is shifted back for the caller.
    if (auto index = monitor_index_at({.x = point.x + origin.x, .y = point.y + origin.y})) {
        return on_screen(m_config.monitors[*index]);
    }
    return std::nullopt;
}

std::optional<LogicalPoint> HeadlessHost::pointer_position() const {
    if (!m_config.tells_positions) {
        return std::nullopt;
    }
    const LogicalPoint origin = screen_origin();
    return LogicalPoint{.x = m_pointer.x - origin.x, .y = m_pointer.y - origin.y};
}

void HeadlessHost::start(HostObserver& observer) {
    // Only the address is kept, so the observer has to outlive the loop's use of it.
    m_observer = &observer;
    post([this] { m_observer->on_ready(); });
}

void HeadlessHost::run_until_idle() {
    while (!m_ended && !m_queue.empty()) {
        m_queue.drain();
        // Checked after each drain, because a task may have called `exit`, and the loop must then
        // end even if more work is queued.
        finish_if_exiting();
    }
    // Catches an exit requested while the queue was empty, when the loop body never runs.
    finish_if_exiting();
}

int HeadlessHost::run(HostObserver& observer) {
    start(observer);
    while (true) {
        run_until_idle();
        if (m_ended) {
            break;
        }
        m_queue.wait();
    }
    return m_status.value_or(0);
}

bool HeadlessHost::post(std::move_only_function<void()> task) {
    return m_queue.push(std::move(task));
}

void HeadlessHost::exit(int status) {
    // The first request wins: `exit(3)` followed by `exit(0)` ends with status 3.
    if (!m_exit_requested) {
        m_exit_requested = status;
    }
}

void HeadlessHost::finish_if_exiting() {
    if (m_ended || !m_exit_requested) {
        return;
    }
    // Set before the observer is called, so `on_exit` is delivered once even if it leads back
    // here.
    m_ended = true;
    m_status = m_exit_requested;
    // Nothing runs after the loop: queued work is dropped, so waiters see a broken reply.
    m_queue.close();
    // Called directly, since the closed queue can no longer carry it.
    if (m_observer != nullptr) {
        m_observer->on_exit();
    }
}

Result<Window*> HeadlessHost::create_window(const WindowSpec& spec) {
    // Tested before the label, so a call with a duplicate label also uses up the prepared failure.
    if (m_fail_next_creation) {
        std::string message = std::move(*m_fail_next_creation);
        // Moving the string out leaves the optional engaged; without the reset the following
        // creation would fail too.
        m_fail_next_creation.reset();
        return fail(std::move(message));
    }
    if (m_windows.contains(spec.label)) {
        return fail("a window with label `" + spec.label + "` already exists");
    }
    auto window = std::make_unique<HeadlessWindow>(*this, spec);
    // The reference stays valid when the map takes over the pointer below, since the window itself
    // does not move.
    HeadlessWindow& w = *window;
    const Monitor& main = main_monitor();
    const double scale = main.scale_factor;
    w.m_monitor = m_config.primary;
    // Both coordinates are needed; a spec with only one of them is centred.
    if (spec.x && spec.y) {
        // Asked for on the screen, from the main monitor's corner.
        const LogicalPoint origin = screen_origin();
        w.m_x = *spec.x + origin.x;
        // The spec places the frame, while `m_y` is the top of the content below the title bar.
        // With the origin at 0 and a 28-point bar, a y of 100 gives 128.
        w.m_y = *spec.y + origin.y + w.title_bar();
        // Looked up by the content's corner; a corner outside every monitor counts as on the main
        // one.
        w.m_monitor = monitor_index_at({.x = w.m_x, .y = w.m_y}).value_or(m_config.primary);
    } else {
        // Centre the whole frame in the main screen's work area.
        const double area_x = main.work_area.position.x / scale;
        const double area_y = main.work_area.position.y / scale;
        const double area_w = main.work_area.size.width / scale;
        const double area_h = main.work_area.size.height / scale;
        const double frame_h = w.m_height + w.title_bar();
        w.m_x = std::floor(area_x + (area_w - w.m_width) / 2);
        // On the default monitor, 800 x 600 content with a 28-point bar makes a frame 628 high: x
        // is (1920 - 800) / 2 = 560, and y is 32 + (1048 - 628) / 2 = 242 for the frame, 270 for
        // the content.
        w.m_y = std::floor(area_y + (area_h - frame_h) / 2) + w.title_bar();
    }
    record(spec.label + ": created");
    m_windows.emplace(spec.label, std::move(window));
    // Full screen takes precedence when both are asked for.
    if (spec.fullscreen) {
        w.set_fullscreen(true);
    } else if (spec.maximized) {
        w.set_maximized(true);
    }
    if (spec.visible) {
        w.show();
        if (spec.focus) {
            w.focus();
        }
    }
    return &w;
}

void HeadlessHost::report(WindowEvent event) {
    post([this, event = std::move(event)] {
        if (m_observer != nullptr) {
            m_observer->on_window_event(event);
        }
    });
}

HeadlessWindow* HeadlessHost::window(const std::string& label) const {
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

void HeadlessHost::user_close(const std::string& label) {
    // Only asks: the window stays until something destroys it. It is looked up inside the task
    // because it may be gone by then.
    post([this, label] {
        HeadlessWindow* w = window(label);
        if (w != nullptr && w->m_spec.closable) {
            record(label + ": close requested");
            m_observer->on_window_event({.label = label, .kind = WindowEventKind::close_requested});
        }
    });
}

void HeadlessHost::user_resize(const std::string& label, double width, double height) {
    post([this, label, width, height] {
        if (HeadlessWindow* w = window(label); w != nullptr && w->m_spec.resizable) {
            // `apply_size_limits` works on the window's own fields, so the wanted size is written
            // there, limited and read back. The old size is then restored, so that
            // `set_content_rect` starts from the window as it was.
            const double old_w = w->m_width;
            const double old_h = w->m_height;
            w->m_width = width;
            w->m_height = height;
            w->apply_size_limits();
            const double new_w = w->m_width;
            const double new_h = w->m_height;
            w->m_width = old_w;
            w->m_height = old_h;
            w->set_content_rect(w->m_x, w->m_y, new_w, new_h);
        }
    });
}

void HeadlessHost::user_move(const std::string& label, double x, double y) {
    post([this, label, x, y] {
        if (HeadlessWindow* w = window(label)) {
            w->set_content_rect(x, y + w->title_bar(), w->m_width, w->m_height);
        }
    });
}

void HeadlessHost::user_focus(const std::string& label) {
    post([this, label] {
        if (HeadlessWindow* w = window(label)) {
            w->focus();
        }
    });
}

void HeadlessHost::user_blur(const std::string& label) {
    post([this, label] {
        // A window without focus reports nothing, so repeated blurs give one event.
        if (HeadlessWindow* w = window(label); w != nullptr && w->m_focused) {
            w->m_focused = false;
            report({.label = label, .kind = WindowEventKind::blurred});
        }
    });
}

void HeadlessHost::move_to_monitor(const std::string& label, std::size_t monitor_index) {
    post([this, label, monitor_index] {
        HeadlessWindow* w = window(label);
        if (w == nullptr || monitor_index >= m_config.monitors.size() ||
            monitor_index == w->m_monitor) {
            return;
        }
        // Read before `m_monitor` changes, to compare with the target's scale below.
        const double old_scale = w->scale_factor();
        const Monitor& target = m_config.monitors[monitor_index];
        w->m_monitor = monitor_index;
        // Keep the logical size; place the frame at the target's work-area corner.
        const double scale = target.scale_factor;
        w->m_x = target.work_area.position.x / scale;
        // A work area at pixel y 64 with scale 2 starts at point 32; a 28-point bar puts the
        // content at 60.
        w->m_y = target.work_area.position.y / scale + w->title_bar();
        report({.label = label, .kind = WindowEventKind::moved, .position = w->outer_position()});
        // The size in points is kept, so its pixel size follows the scale: 800 points are 800
        // pixels at scale 1 and 1600 at scale 2. That is why a resize is reported as well.
        if (scale != old_scale) {
            report({.label = label,
                    .kind = WindowEventKind::scale_factor_changed,
                    .size = w->inner_size(),
                    .scale_factor = scale});
            report({.label = label, .kind = WindowEventKind::resized, .size = w->inner_size()});
        }
    });
}

void HeadlessHost::set_system_theme(Theme theme) {
    post([this, theme] {
        if (theme == m_config.system_theme) {
            return;
        }
        m_config.system_theme = theme;
        for (const auto& [label, w] : m_windows) {
            // Windows created with a theme of their own do not follow the system's.
            if (!w->m_spec.theme) {
                report({.label = label, .kind = WindowEventKind::theme_changed, .theme = theme});
            }
        }
    });
}

void HeadlessHost::move_pointer(LogicalPoint point) {
    post([this, point] { m_pointer = point; });
}

void HeadlessHost::fail_next_window_creation(std::string message) {
    // Takes effect at once, not through the queue. A second call before the next creation replaces
    // the message.
    m_fail_next_creation = std::move(message);
}

void HeadlessHost::set_network_available(bool available) {
    post([this, available] {
        if (available == m_network_available) {
            return;
        }
        m_network_available = available;
        if (m_observer != nullptr) {
            m_observer->on_network_changed(available);
        }
    });
}

void HeadlessHost::set_menu_bar(const Menu& menu,
                                std::function<void(const std::string& item_id)> on_activate) {
    m_menu_bar = menu;
    m_on_menu_activate = std::move(on_activate);
}

namespace {

// Whether a Linux menu draws `id` of `menu` as an item the user can choose.
bool choosable(const Menu& menu, const std::string& id) {
    const MenuEntry* entry = find_by_id(menu, id);
    // Rules out unknown ids, disabled entries, submenus, separators and roles that Linux does not
    // draw. An enabled entry without a role passes.
    return entry != nullptr && entry->enabled && entry->kind != MenuEntry::Kind::submenu &&
           !(entry->role &&
             (!role_drawn_on_linux(*entry->role) || *entry->role == MenuRole::separator));
}

} // namespace

bool HeadlessHost::choose_menu_item(const std::string& id) {
    // The menu is checked now, but the receiver is read when the task runs, so the one installed
    // by then gets the id.
    if (!m_menu_bar || !choosable(*m_menu_bar, id)) {
        return false;
    }
    return post([this, id] {
        // A copy: the receiver may install another menu, and with it another receiver.
        if (auto on_activate = m_on_menu_activate) {
            on_activate(id);
        }
    });
}

void HeadlessHost::close_popup(std::optional<std::string> chosen) {
    // A choice and a dismissal may both be queued; the first to run closes the menu and the second
    // finds nothing to do.
    if (!m_popup) {
        return;
    }
    // Both members are cleared before `done` runs, so it may open another menu without having that
    // one wiped afterwards.
    m_popup.reset();
    auto done = std::move(m_popup_done);
    // A moved-from `std::function` has an unspecified value, so it is emptied explicitly.
    m_popup_done = nullptr;
    if (done) {
        done(std::move(chosen));
    }
}

bool HeadlessHost::choose_popup_item(const std::string& id) {
    if (!m_popup || !choosable(m_popup->menu, id)) {
        return false;
    }
    return post([this, id] { close_popup(id); });
}

bool HeadlessHost::dismiss_popup() {
    if (!m_popup) {
        return false;
    }
    return post([this] { close_popup(std::nullopt); });
}

Result<Webview*> HeadlessHost::create_webview(Window& window, const WebviewSpec& spec,
                                              WebviewDelegate& delegate) {
    // Gives null for a window of another class, which is refused together with destroyed ones.
    auto* headless = dynamic_cast<HeadlessWindow*>(&window);
    if (headless == nullptr || headless->m_destroyed) {
        return fail("the window is not a live window of this host");
    }
    if (headless->m_webview) {
        return fail("the window `" + window.label() + "` already has a web view");
    }
    // The window owns the web view and the caller gets a borrowed pointer. It is stored and
    // journaled before the first load starts, so the window already has it by then.
    headless->m_webview = std::make_unique<HeadlessWebview>(*this, spec, delegate);
    HeadlessWebview* webview = headless->m_webview.get();
    record(window.label() + ": web view " + spec.label);
    webview->start_first_load();
    return webview;
}

} // namespace velta::host::headless
