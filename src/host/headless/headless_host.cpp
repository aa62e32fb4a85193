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

std::int32_t to_physical_coord(double logical, double scale) {
    return static_cast<std::int32_t>(std::lround(logical * scale));
}

std::uint32_t to_physical_length(double logical, double scale) {
    const double value = std::max(0.0, std::round(logical * scale));
    return static_cast<std::uint32_t>(
        std::min(value, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

} // namespace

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

// --- HeadlessWindow ---------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessHost& host, const WindowSpec& spec)
    : m_host(host), m_spec(spec), m_title(spec.title), m_width(spec.width), m_height(spec.height) {
    apply_size_limits();
}

double HeadlessWindow::title_bar() const {
    return m_spec.decorations && !m_fullscreen ? m_host.m_config.title_bar_height : 0.0;
}

double HeadlessWindow::scale_factor() const {
    return m_host.m_config.monitors.at(m_monitor).scale_factor;
}

PhysicalSize HeadlessWindow::inner_size() const {
    const double scale = scale_factor();
    return {to_physical_length(m_width, scale), to_physical_length(m_height, scale)};
}

PhysicalSize HeadlessWindow::outer_size() const {
    const double scale = scale_factor();
    return {to_physical_length(m_width, scale), to_physical_length(m_height + title_bar(), scale)};
}

PhysicalPosition HeadlessWindow::inner_position() const {
    const double scale = scale_factor();
    return {to_physical_coord(m_x, scale), to_physical_coord(m_y, scale)};
}

PhysicalPosition HeadlessWindow::outer_position() const {
    const double scale = scale_factor();
    return {to_physical_coord(m_x, scale), to_physical_coord(m_y - title_bar(), scale)};
}

std::optional<Monitor> HeadlessWindow::current_monitor() const {
    return m_host.m_config.monitors.at(m_monitor);
}

std::optional<PhysicalRect> HeadlessWindow::webview_frame() const {
    if (!m_webview) {
        return std::nullopt;
    }
    return PhysicalRect{.position = {.x = 0, .y = 0}, .size = inner_size()};
}

Theme HeadlessWindow::theme() const {
    return m_spec.theme.value_or(m_host.m_config.system_theme);
}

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
    if (m_destroyed || minimized == m_minimized || (minimized && !m_spec.minimizable)) {
        return;
    }
    m_minimized = minimized;
    m_host.record(label() + (minimized ? ": minimized" : ": restored"));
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
        m_saved_x = m_x, m_saved_y = m_y, m_saved_width = m_width, m_saved_height = m_height;
        const Monitor& monitor = m_host.m_config.monitors.at(m_monitor);
        const double scale = monitor.scale_factor;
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
        m_fullscreen = true;
        const Monitor& monitor = m_host.m_config.monitors.at(m_monitor);
        const double scale = monitor.scale_factor;
        set_content_rect(monitor.position.x / scale, monitor.position.y / scale,
                         monitor.size.width / scale, monitor.size.height / scale);
    } else {
        m_fullscreen = false;
        set_content_rect(m_saved_x, m_saved_y, m_saved_width, m_saved_height);
    }
}

void HeadlessWindow::show() {
    VELTA_ASSERT_MAIN_THREAD();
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
        if (other.get() != this && other->m_focused) {
            other->m_focused = false;
            m_host.report({.label = other_label, .kind = WindowEventKind::blurred});
        }
    }
    m_focused = true;
    m_minimized = false;
    m_host.report({.label = label(), .kind = WindowEventKind::focused});
}

void HeadlessWindow::destroy() {
    VELTA_ASSERT_MAIN_THREAD();
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    m_visible = false;
    m_focused = false;
    m_host.record(label() + ": destroyed");
    if (m_host.m_popup && m_host.m_popup->window_label == label()) {
        m_host.close_popup(std::nullopt);
    }
    // Keep the object alive until the event is out: observers may still look the label up.
    auto it = m_host.m_windows.find(label());
    if (it != m_host.m_windows.end()) {
        m_host.m_graveyard.push_back(std::move(it->second));
        m_host.m_windows.erase(it);
    }
    m_host.report({.label = m_spec.label, .kind = WindowEventKind::destroyed});
}

// --- HeadlessHost -----------------------------------------------------------------------

HeadlessHost::HeadlessHost(HeadlessConfig config) : m_config(std::move(config)) {
    if (m_config.monitors.empty()) {
        m_config.monitors = default_config().monitors;
    }
}

HeadlessHost::~HeadlessHost() {
    m_queue.close();
}

std::optional<Monitor> HeadlessHost::primary_monitor() const {
    return m_config.monitors.front();
}

std::optional<Monitor> HeadlessHost::monitor_at(LogicalPoint point) const {
    for (const Monitor& monitor : m_config.monitors) {
        const double scale = monitor.scale_factor;
        const double left = monitor.position.x / scale;
        const double top = monitor.position.y / scale;
        if (point.x >= left && point.y >= top && point.x < left + monitor.size.width / scale &&
            point.y < top + monitor.size.height / scale) {
            return monitor;
        }
    }
    return std::nullopt;
}

void HeadlessHost::start(HostObserver& observer) {
    m_observer = &observer;
    post([this] { m_observer->on_ready(); });
}

void HeadlessHost::run_until_idle() {
    while (!m_ended && !m_queue.empty()) {
        m_queue.drain();
        finish_if_exiting();
    }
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
    if (!m_exit_requested) {
        m_exit_requested = status;
    }
}

void HeadlessHost::finish_if_exiting() {
    if (m_ended || !m_exit_requested) {
        return;
    }
    m_ended = true;
    m_status = m_exit_requested;
    // Nothing runs after the loop: queued work is dropped, so waiters see a broken reply.
    m_queue.close();
    if (m_observer != nullptr) {
        m_observer->on_exit();
    }
}

Result<Window*> HeadlessHost::create_window(const WindowSpec& spec) {
    if (m_fail_next_creation) {
        std::string message = std::move(*m_fail_next_creation);
        m_fail_next_creation.reset();
        return fail(std::move(message));
    }
    if (m_windows.contains(spec.label)) {
        return fail("a window with label `" + spec.label + "` already exists");
    }
    auto window = std::make_unique<HeadlessWindow>(*this, spec);
    HeadlessWindow& w = *window;
    const Monitor& main = m_config.monitors.front();
    const double scale = main.scale_factor;
    if (spec.x && spec.y) {
        w.m_x = *spec.x;
        w.m_y = *spec.y + w.title_bar();
    } else {
        // Centre the whole frame in the main screen's work area.
        const double area_x = main.work_area.position.x / scale;
        const double area_y = main.work_area.position.y / scale;
        const double area_w = main.work_area.size.width / scale;
        const double area_h = main.work_area.size.height / scale;
        const double frame_h = w.m_height + w.title_bar();
        w.m_x = std::floor(area_x + (area_w - w.m_width) / 2);
        w.m_y = std::floor(area_y + (area_h - frame_h) / 2) + w.title_bar();
    }
    record(spec.label + ": created");
    m_windows.emplace(spec.label, std::move(window));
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
        const double old_scale = w->scale_factor();
        const Monitor& target = m_config.monitors[monitor_index];
        w->m_monitor = monitor_index;
        // Keep the logical size; place the frame at the target's work-area corner.
        const double scale = target.scale_factor;
        w->m_x = target.work_area.position.x / scale;
        w->m_y = target.work_area.position.y / scale + w->title_bar();
        report({.label = label, .kind = WindowEventKind::moved, .position = w->outer_position()});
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

} // namespace velta::host::headless

// --- HeadlessWebview --------------------------------------------------------------------

namespace velta::host::headless {

namespace {

// Records the answer on the loop, as the real engine finishes requests on the main thread.
class RecordingResponder final : public SchemeResponder {
public:
    RecordingResponder(HeadlessHost& host, std::function<void(SchemeResponse)> record)
        : m_host(host), m_record(std::move(record)) {}

    void respond(SchemeResponse response) override {
        if (m_answered.exchange(true)) {
            return; // exactly once
        }
        m_host.post([record = m_record, response = std::move(response)]() mutable {
            record(std::move(response));
        });
    }

private:
    HeadlessHost& m_host;
    std::function<void(SchemeResponse)> m_record;
    std::atomic<bool> m_answered{false};
};

std::string scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    std::string scheme(uri.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

} // namespace

HeadlessWebview::HeadlessWebview(HeadlessHost& host, const WebviewSpec& spec,
                                 WebviewDelegate& delegate)
    : m_host(host), m_spec(spec), m_delegate(delegate),
      m_origin(webview_origin(spec.url.value_or(""))) {}

std::string HeadlessWebview::url() const {
    return m_history.empty() ? std::string() : m_history[m_history_index];
}

void HeadlessWebview::start_first_load() {
    if (!m_spec.url || *m_spec.url == "about:blank") {
        return;
    }
    navigate(*m_spec.url);
}

void HeadlessWebview::commit(const std::string& url) {
    // A new document: the initialisation scripts run before anything else in it.
    m_documents.emplace_back(url, m_spec.init_scripts.size());
    ++m_loads_started;
    m_delegate.on_page_load(label(), PageLoadKind::started, url);
    for (auto& script : m_pending.commit()) {
        m_evaluated.push_back(std::move(script));
    }
    ++m_loads_finished;
    m_delegate.on_page_load(label(), PageLoadKind::finished, url);
}

void HeadlessWebview::evaluate_script(std::string script) {
    if (auto now = m_pending.offer(std::move(script))) {
        m_evaluated.push_back(std::move(*now));
    }
}

void HeadlessWebview::reload() {
    if (m_history.empty()) {
        return;
    }
    const std::string current = url();
    m_host.record(label() + ": reload");
    m_host.post([this, current] { commit(current); });
}

void HeadlessWebview::load(const std::string& url) {
    m_host.record(label() + ": load " + url);
    navigate(url);
}

void HeadlessWebview::show_local_document(const std::string& html, const std::string& url) {
    m_host.record(label() + ": local document " + url);
    m_local_documents.emplace_back(url, html);
    // In place of the failed load, as a new history entry.
    if (!m_history.empty()) {
        m_history.resize(m_history_index + 1);
    }
    m_history.push_back(url);
    m_history_index = m_history.size() - 1;
    m_host.post([this, url] { commit(url); });
}

void HeadlessWebview::fail_load(const std::string& url, LoadFailureReason reason,
                                const std::string& message) {
    m_host.record(label() + ": load failed " + url);
    m_delegate.on_load_failed(
        {.webview_label = label(), .url = url, .reason = reason, .message = message});
}

void HeadlessWebview::go_back() {
    if (m_history_index > 0) {
        --m_history_index;
        m_host.record(label() + ": back");
        m_host.post([this, target = url()] { commit(target); });
    }
}

void HeadlessWebview::go_forward() {
    if (m_history_index + 1 < m_history.size()) {
        ++m_history_index;
        m_host.record(label() + ": forward");
        m_host.post([this, target = url()] { commit(target); });
    }
}

void HeadlessWebview::run_editing_command(EditingCommand command) {
    static constexpr std::array<std::string_view, 6> names = {"copy",       "cut",  "paste",
                                                              "select_all", "undo", "redo"};
    m_host.record(label() + ": editing " +
                  std::string(names.at(static_cast<std::size_t>(command))));
}

std::uint64_t HeadlessWebview::send_scheme_request(SchemeRequest request) {
    const std::uint64_t id = m_next_request++;
    request.webview_label = label();
    if (request.method.empty()) {
        request.method = "GET";
    }
    const std::string scheme = scheme_of(request.uri);
    auto it = std::find_if(m_spec.schemes.begin(), m_spec.schemes.end(),
                           [&](const PrivateScheme& s) { return s.name == scheme; });
    if (it == m_spec.schemes.end()) {
        // The engine refuses a scheme nobody registered: a network error, no answer.
        m_host.record(label() + ": refused scheme " + scheme);
        return id;
    }
    auto responder =
        std::make_shared<RecordingResponder>(m_host, [this, id](SchemeResponse response) {
            m_responses.push_back({id, std::move(response)});
        });
    it->handler(std::move(request), responder);
    return id;
}

std::optional<SchemeResponse> HeadlessWebview::response(std::uint64_t request_id) const {
    for (const auto& recorded : m_responses) {
        if (recorded.request_id == request_id) {
            return recorded.response;
        }
    }
    return std::nullopt;
}

void HeadlessWebview::post_message(std::optional<std::string> body, std::string document_url) {
    if (m_spec.message_handler.empty()) {
        return;
    }
    std::string origin = webview_origin(document_url);
    m_delegate.on_script_message({.webview_label = label(),
                                  .body = std::move(body),
                                  .origin_url = std::move(document_url),
                                  .document_origin = std::move(origin)});
}

bool HeadlessWebview::navigate(const std::string& url) {
    if (m_delegate.decide_navigation(label(), url) == NavigationDecision::cancel) {
        m_host.record(label() + ": navigation cancelled " + url);
        return false;
    }
    if (!m_history.empty()) {
        m_history.resize(m_history_index + 1);
    }
    m_history.push_back(url);
    m_history_index = m_history.size() - 1;
    m_host.post([this, url] { commit(url); });
    return true;
}

bool HeadlessWebview::request_new_window(const std::string& url) {
    m_host.record(label() + ": new window refused " + url);
    return false;
}

bool HeadlessWebview::request_download(const std::string& url) {
    m_host.record(label() + ": download cancelled " + url);
    return false;
}

void HeadlessWebview::crash() {
    m_host.record(label() + ": content process ended");
    m_host.post([this, window_label = label()] {
        HeadlessWindow* window = m_host.window(window_label);
        if (window == nullptr) {
            debug_log("failed to get window");
            return;
        }
        if (window->headless_webview() == nullptr) {
            debug_log("failed to find webview");
            return;
        }
        window->headless_webview()->reload();
    });
}

void HeadlessWebview::drag(DragKind kind, std::vector<std::string> paths, double x, double y) {
    if (!m_spec.drag_drop_enabled) {
        return;
    }
    DragEvent event{.window_label = label(),
                    .kind = kind,
                    .paths = std::move(paths),
                    .x = std::trunc(x),
                    .y = std::trunc(y)};
    m_host.post([this, event = std::move(event)] { m_delegate.on_drag(event); });
}

void HeadlessWebview::press_extra_button(const ExtraButtonEvent& event) {
    evaluate_script(extra_button_script(event));
}

bool HeadlessWebview::key_not_taken_by_page(std::uint32_t modifiers, const std::string& key) {
    return m_delegate.on_unhandled_key(label(), modifiers, key);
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
    return entry != nullptr && entry->enabled && entry->kind != MenuEntry::Kind::submenu &&
           !(entry->role &&
             (!role_drawn_on_linux(*entry->role) || *entry->role == MenuRole::separator));
}

} // namespace

bool HeadlessHost::choose_menu_item(const std::string& id) {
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

void HeadlessWindow::popup_menu(const Menu& menu, std::optional<LogicalPoint> at,
                                std::function<void(std::optional<std::string>)> done) {
    VELTA_ASSERT_MAIN_THREAD();
    // One context menu at a time: the one on screen closes with nothing chosen.
    m_host.close_popup(std::nullopt);
    std::string where = "pointer";
    if (at) {
        std::ostringstream text;
        text << at->x << ',' << at->y;
        where = text.str();
    }
    m_host.record(label() + ": popup at " + where);
    m_host.m_popup = HeadlessPopup{.window_label = label(), .menu = menu, .at = at};
    m_host.m_popup_done = std::move(done);
}

void HeadlessHost::close_popup(std::optional<std::string> chosen) {
    if (!m_popup) {
        return;
    }
    m_popup.reset();
    auto done = std::move(m_popup_done);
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
    auto* headless = dynamic_cast<HeadlessWindow*>(&window);
    if (headless == nullptr || headless->m_destroyed) {
        return fail("the window is not a live window of this host");
    }
    if (headless->m_webview) {
        return fail("the window `" + window.label() + "` already has a web view");
    }
    headless->m_webview = std::make_unique<HeadlessWebview>(*this, spec, delegate);
    HeadlessWebview* webview = headless->m_webview.get();
    record(window.label() + ": web view " + spec.label);
    webview->start_first_load();
    return webview;
}

} // namespace velta::host::headless
