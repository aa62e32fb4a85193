// The simulated window: its geometry in logical units on the simulated screens, its states, and
// the events a desktop would report for each change.

#include "host/headless/headless_host.hpp"
#include "support/log.hpp"
#include "support/main_thread.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>

namespace velta::host::headless {

namespace {

// Rounds to the nearest pixel, halves away from zero: 10.5 at scale 1 gives 11 and -10.5 gives
// -11. Coordinates may be negative, so nothing is clamped at 0.
std::int32_t to_physical_coord(double logical, double scale) {
    return static_cast<std::int32_t>(std::lround(logical * scale));
}

// Lengths are unsigned, so the value is brought into range before the cast: a negative length
// gives 0 and a huge one the largest 32-bit value. Converting an out-of-range double would be
// undefined.
std::uint32_t to_physical_length(double logical, double scale) {
    const double value = std::max(0.0, std::round(logical * scale));
    return static_cast<std::uint32_t>(
        std::min(value, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

} // namespace

HeadlessWindow::HeadlessWindow(HeadlessHost& host, const WindowSpec& spec)
    : m_host(host), m_spec(spec), m_title(spec.title), m_width(spec.width), m_height(spec.height) {
    // The members are changed directly, so fitting the first size to the limits reports no resize.
    apply_size_limits();
}

// Height above the content in logical units, 0 without decorations or in fullscreen. The outer
// size and position depend on it, so they change when m_fullscreen does.
double HeadlessWindow::title_bar() const {
    return m_spec.decorations && !m_fullscreen ? m_host.m_config.title_bar_height : 0.0;
}

double HeadlessWindow::scale_factor() const {
    VELTA_ASSERT_MAIN_THREAD();
    // at() throws if m_monitor is not an index into the configured monitors.
    return m_host.m_config.monitors.at(m_monitor).scale_factor;
}

PhysicalSize HeadlessWindow::inner_size() const {
    VELTA_ASSERT_MAIN_THREAD();
    const double scale = scale_factor();
    return {to_physical_length(m_width, scale), to_physical_length(m_height, scale)};
}

PhysicalSize HeadlessWindow::outer_size() const {
    VELTA_ASSERT_MAIN_THREAD();
    const double scale = scale_factor();
    // The bar is added before rounding, so only the sum is rounded: 100.4 plus 28.4 at scale 1
    // gives 129, not 100 plus 28.
    return {to_physical_length(m_width, scale), to_physical_length(m_height + title_bar(), scale)};
}

// m_x and m_y mark the content's top-left corner, not the frame's. The screen origin is taken off
// in logical units before scaling.
PhysicalPosition HeadlessWindow::inner_position() const {
    VELTA_ASSERT_MAIN_THREAD();
    const double scale = scale_factor();
    const LogicalPoint origin = m_host.screen_origin();
    return {to_physical_coord(m_x - origin.x, scale), to_physical_coord(m_y - origin.y, scale)};
}

PhysicalPosition HeadlessWindow::outer_position() const {
    VELTA_ASSERT_MAIN_THREAD();
    const double scale = scale_factor();
    const LogicalPoint origin = m_host.screen_origin();
    // The frame starts one title bar above the content: content at y 53 under a 28-point bar puts
    // the frame at 25, before the origin is taken off.
    return {to_physical_coord(m_x - origin.x, scale),
            to_physical_coord(m_y - title_bar() - origin.y, scale)};
}

bool HeadlessWindow::knows_position() const {
    // Only a flag for callers: outer_position() does not check it and computes its numbers either
    // way.
    return m_host.m_config.tells_positions;
}

bool HeadlessWindow::knows_outer_size() const {
    return m_host.m_config.tells_frame;
}

std::optional<Monitor> HeadlessWindow::current_monitor() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_host.on_screen(m_host.m_config.monitors.at(m_monitor));
}

std::optional<PhysicalRect> HeadlessWindow::webview_frame() const {
    VELTA_ASSERT_MAIN_THREAD();
    if (!m_webview) {
        return std::nullopt;
    }
    // The web view fills the content area, so its corner is 0,0 and its size is the inner size.
    return PhysicalRect{.position = {.x = 0, .y = 0}, .size = inner_size()};
}

Theme HeadlessWindow::theme() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_spec.theme.value_or(m_host.m_config.system_theme);
}

// The maximum is applied after the minimum, so it wins if they conflict: minimum 500 with maximum
// 400 gives 400.
void HeadlessWindow::apply_size_limits() {
    if (m_spec.min_width) {
        m_width = std::max(m_width, *m_spec.min_width);
    }
    if (m_spec.min_height) {
        m_height = std::max(m_height, *m_spec.min_height);
    }
    if (m_spec.max_width) {
        m_width = std::min(m_width, *m_spec.max_width);
    }
    if (m_spec.max_height) {
        m_height = std::min(m_height, *m_spec.max_height);
    }
}

// Takes the content's rectangle in logical units and reports what changed, resized before moved.
// The comparison is in physical pixels: going from 800 to 800.3 at scale 1 reports nothing, though
// the new value is kept. The size limits are not applied here.
void HeadlessWindow::set_content_rect(double x, double y, double width, double height) {
    const PhysicalSize old_size = inner_size();
    const PhysicalPosition old_position = outer_position();
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    if (inner_size() != old_size) {
        m_host.report({.label = label(), .kind = WindowEventKind::resized, .size = inner_size()});
    }
    if (outer_position() != old_position) {
        m_host.report(
            {.label = label(), .kind = WindowEventKind::moved, .position = outer_position()});
    }
}

void HeadlessWindow::set_minimized(bool minimized) {
    VELTA_ASSERT_MAIN_THREAD();
    // A window that may not be minimized can still be restored; the restriction applies only on
    // the way in.
    if (m_destroyed || minimized == m_minimized || (minimized && !m_spec.minimizable)) {
        return;
    }
    m_minimized = minimized;
    m_host.record(label() + (minimized ? ": minimized" : ": restored"));
    // A minimized window gives up the focus. Restoring it does not bring the focus back; that
    // takes a call to focus().
    if (minimized && m_focused) {
        m_focused = false;
        m_host.report({.label = label(), .kind = WindowEventKind::blurred});
    }
}

void HeadlessWindow::set_maximized(bool maximized) {
    VELTA_ASSERT_MAIN_THREAD();
    if (m_destroyed || maximized == m_maximized || (maximized && !m_spec.maximizable)) {
        return;
    }
    m_maximized = maximized;
    m_host.record(label() + (maximized ? ": maximized" : ": unmaximized"));
    if (maximized) {
        // The content rectangle is saved before set_content_rect() overwrites it, so that
        // unmaximizing can put it back.
        m_saved_x = m_x, m_saved_y = m_y, m_saved_width = m_width, m_saved_height = m_height;
        const Monitor& monitor = m_host.m_config.monitors.at(m_monitor);
        const double scale = monitor.scale_factor;
        // The work area is physical, so it is divided by the scale, and the content begins below
        // the title bar. A work area at y 50 with scale 2 and a 28-point bar gives a top of 53;
        // the height shrinks by the same 28.
        const double top = monitor.work_area.position.y / scale + title_bar();
        set_content_rect(monitor.work_area.position.x / scale, top,
                         monitor.work_area.size.width / scale,
                         monitor.work_area.size.height / scale - title_bar());
    } else {
        set_content_rect(m_saved_x, m_saved_y, m_saved_width, m_saved_height);
    }
}

void HeadlessWindow::set_fullscreen(bool fullscreen) {
    VELTA_ASSERT_MAIN_THREAD();
    if (m_destroyed || fullscreen == m_fullscreen) {
        return;
    }
    m_host.record(label() + (fullscreen ? ": fullscreen" : ": windowed"));
    if (fullscreen) {
        m_saved_x = m_x, m_saved_y = m_y, m_saved_width = m_width, m_saved_height = m_height;
        // Set before the rectangle so that title_bar() is already 0 when the new position is
        // reported, which makes the frame and the content start at the same corner.
        m_fullscreen = true;
        const Monitor& monitor = m_host.m_config.monitors.at(m_monitor);
        const double scale = monitor.scale_factor;
        set_content_rect(monitor.position.x / scale, monitor.position.y / scale,
                         monitor.size.width / scale, monitor.size.height / scale);
    } else {
        // Cleared before the old rectangle returns, so the reported outer position counts the
        // title bar again.
        m_fullscreen = false;
        set_content_rect(m_saved_x, m_saved_y, m_saved_width, m_saved_height);
    }
}

void HeadlessWindow::show() {
    VELTA_ASSERT_MAIN_THREAD();
    // Showing a window does not focus it, and showing a visible one records nothing.
    if (m_destroyed || m_visible) {
        return;
    }
    m_visible = true;
    m_host.record(label() + ": shown");
}

void HeadlessWindow::focus() {
    VELTA_ASSERT_MAIN_THREAD();
    if (m_destroyed || m_focused || !m_spec.focusable) {
        return;
    }
    // One window has the focus at a time.
    for (auto& [other_label, other] : m_host.m_windows) {
        // The previous holder is blurred first, so observers hear blurred for it before focused
        // for this window.
        if (other.get() != this && other->m_focused) {
            other->m_focused = false;
            m_host.report({.label = other_label, .kind = WindowEventKind::blurred});
        }
    }
    m_focused = true;
    // Focusing also brings a minimized window back, without the restored record that
    // set_minimized(false) makes.
    m_minimized = false;
    m_host.report({.label = label(), .kind = WindowEventKind::focused});
}

void HeadlessWindow::destroy() {
    VELTA_ASSERT_MAIN_THREAD();
    if (m_destroyed) {
        return;
    }
    // Set before anything is reported, so a second destroy() made from a callback returns at once,
    // and the other state changes refuse to act.
    m_destroyed = true;
    m_visible = false;
    m_focused = false;
    m_host.record(label() + ": destroyed");
    // A menu open over this window closes with nothing chosen; one belonging to another window
    // stays open.
    if (m_host.m_popup && m_host.m_popup->window_label == label()) {
        m_host.close_popup(std::nullopt);
    }
    // Keep the object alive until the event is out: observers may still look the label up.
    auto it = m_host.m_windows.find(label());
    if (it != m_host.m_windows.end()) {
        // Ownership moves to the graveyard before the map entry is erased. Erasing first would
        // delete this object while its own method is running.
        m_host.m_graveyard.push_back(std::move(it->second));
        m_host.m_windows.erase(it);
    }
    m_host.report({.label = m_spec.label, .kind = WindowEventKind::destroyed});
}

void HeadlessWindow::popup_menu(const Menu& menu, std::optional<LogicalPoint> at,
                                std::function<void(std::optional<std::string>)> done) {
    VELTA_ASSERT_MAIN_THREAD();
    // One context menu at a time: the one on screen closes with nothing chosen.
    m_host.close_popup(std::nullopt);
    std::string where = "pointer";
    if (at) {
        std::ostringstream text;
        // Default stream formatting drops trailing zeros and keeps six significant digits: 10.0 is
        // recorded as "10" and 1234.567 as "1234.57".
        text << at->x << ',' << at->y;
        where = text.str();
    }
    m_host.record(label() + ": popup at " + where);
    m_host.m_popup = HeadlessPopup{.window_label = label(), .menu = menu, .at = at};
    // The callback is stored only after the earlier popup was closed, so closing that one cannot
    // run the new menu's callback.
    m_host.m_popup_done = std::move(done);
}

} // namespace velta::host::headless
