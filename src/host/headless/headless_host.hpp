#pragma once

// A simulated desktop for deterministic tests: configurable screens, windows with geometry in
// points and physical pixels, focus, minimize, zoom, full screen and close requests. Everything
// happens on the loop's queue, so a test can drive the desktop step by step from one thread
// (`start`, then `run_until_idle` after each simulated action) or run it like a real host.

#include "host/host.hpp"
#include "host/loop_queue.hpp"
#include "host/mouse_script.hpp"
#include "host/webview.hpp"
#include "support/main_thread.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velta::host::headless {

struct HeadlessConfig {
    // The monitors in the desktop's order, placed on the desktop's own plane (from the layout's
    // top-left corner, as the windowing system counts); geometry is physical, each monitor's
    // points being its pixels over its scale factor. What the host answers is measured from the
    // main monitor's top-left corner instead.
    std::vector<Monitor> monitors;
    // Which of them is the main monitor.
    std::size_t primary = 0;
    Theme system_theme = Theme::light;
    std::string os_name = "linux";
    // Height of the simulated title bar, in points, for decorated windows.
    double title_bar_height = 28;
    // What a start finds on its website data store: another process running on it or not.
    InstanceClaim instance_claim = InstanceClaim::first;
    // Whether the desktop tells where windows and the pointer are on the screen, and the size
    // of the frame it draws around a window (a Wayland compositor does neither).
    bool tells_positions = true;
    bool tells_frame = true;
};

// One 1920 x 1080 monitor at scale factor 1 with a 32-pixel panel at the top.
HeadlessConfig default_config();

class HeadlessHost;

// What the simulated page got back for one private-scheme request.
struct RecordedResponse {
    std::uint64_t request_id = 0;
    SchemeResponse response;
};

// A scriptable web view: records the scripts evaluated in it and the documents it loaded, and
// lets a test act as the page (scheme requests, script messages, link clicks, pop-ups,
// downloads, drags, extra mouse buttons, keys) and as the engine (commits, crashes).
class HeadlessWebview final : public Webview {
public:
    HeadlessWebview(HeadlessHost& host, const WebviewSpec& spec, WebviewDelegate& delegate);

    [[nodiscard]] const std::string& label() const override { return m_spec.label; }
    [[nodiscard]] std::string url() const override;
    [[nodiscard]] const std::string& origin() const override { return m_origin; }
    void evaluate_script(std::string script) override;
    void reload() override;
    // Recorded as "<label>: load <url>", then navigates there.
    void load(const std::string& url) override;
    // Recorded as "<label>: local document <url>"; the document commits on the loop and its
    // markup is kept (local_documents).
    void show_local_document(const std::string& html, const std::string& url) override;
    void go_back() override;
    void go_forward() override;
    // Recorded in the host's journal as "<label>: editing <command>".
    void run_editing_command(EditingCommand command) override;

    // --- the simulated page and engine (main thread) ---
    // Sends a request on one of the web view's private schemes, as a page's fetch would. The
    // answer is recorded when the handler responds (on the loop). Returns the request id.
    std::uint64_t send_scheme_request(SchemeRequest request);
    [[nodiscard]] const std::vector<RecordedResponse>& responses() const { return m_responses; }
    [[nodiscard]] std::optional<SchemeResponse> response(std::uint64_t request_id) const;
    // Posts to the message handler from a document at `document_url`, whose origin is that
    // address's.
    void post_message(std::optional<std::string> body, std::string document_url);
    // A link click or location change; the delegate decides. True when the navigation went
    // ahead (it commits and finishes on the loop).
    bool navigate(const std::string& url);
    // window.open or a target=_blank link: refused, nothing opens. Returns whether a window
    // was opened (never).
    bool request_new_window(const std::string& url);
    // A link with a download attribute: cancelled, nothing saved. Returns whether anything
    // was saved (never).
    bool request_download(const std::string& url);
    // The content process died; the host reloads the page.
    void crash();
    // A top-level load of `url` fails on the network: nothing commits and the delegate hears of
    // it at once.
    void fail_load(const std::string& url, LoadFailureReason reason, const std::string& message);
    // Every document shown by show_local_document, in order: address and markup.
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& local_documents() const {
        return m_local_documents;
    }
    void drag(DragKind kind, std::vector<std::string> paths, double x, double y);
    void press_extra_button(const ExtraButtonEvent& event);
    // A key the page did not take goes on to the menu; returns whether the menu took it.
    bool key_not_taken_by_page(std::uint32_t modifiers, const std::string& key);
    // The user presses, with `modifiers` held, the key of a US keyboard that types `typed` (an
    // X keysym name: "exclam" is Shift and 1, "plus" Shift and =, "K" Shift and k); the page
    // does not take it. It goes on to the menu as the desktop's key seam reports such a press.
    // Returns whether the menu took it.
    bool press_key(std::uint32_t modifiers, const std::string& typed);

    // Every script run in the page, in order (initialisation scripts are not included).
    [[nodiscard]] const std::vector<std::string>& evaluated() const { return m_evaluated; }
    // Documents loaded: each entry is the address and the number of initialisation scripts
    // injected into it.
    [[nodiscard]] const std::vector<std::pair<std::string, std::size_t>>& documents() const {
        return m_documents;
    }
    [[nodiscard]] const WebviewSpec& spec() const { return m_spec; }
    [[nodiscard]] std::size_t page_loads_started() const { return m_loads_started; }
    [[nodiscard]] std::size_t page_loads_finished() const { return m_loads_finished; }

    void start_first_load();

private:
    void commit(const std::string& url);

    HeadlessHost& m_host;
    WebviewSpec m_spec;
    WebviewDelegate& m_delegate;
    std::string m_origin;
    PendingScripts m_pending;
    std::vector<std::string> m_history;
    std::size_t m_history_index = 0;
    std::vector<std::string> m_evaluated;
    std::vector<std::pair<std::string, std::size_t>> m_documents;
    std::vector<RecordedResponse> m_responses;
    std::vector<std::pair<std::string, std::string>> m_local_documents;
    std::uint64_t m_next_request = 1;
    std::size_t m_loads_started = 0;
    std::size_t m_loads_finished = 0;
};

class HeadlessWindow final : public Window {
public:
    HeadlessWindow(HeadlessHost& host, const WindowSpec& spec);

    [[nodiscard]] const std::string& label() const override { return m_spec.label; }
    [[nodiscard]] std::string title() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_title;
    }
    void set_title(const std::string& title) override {
        VELTA_ASSERT_MAIN_THREAD();
        m_title = title;
    }

    [[nodiscard]] double scale_factor() const override;
    [[nodiscard]] PhysicalSize inner_size() const override;
    [[nodiscard]] PhysicalSize outer_size() const override;
    [[nodiscard]] PhysicalPosition inner_position() const override;
    [[nodiscard]] PhysicalPosition outer_position() const override;
    [[nodiscard]] bool knows_position() const override;
    [[nodiscard]] bool knows_outer_size() const override;
    [[nodiscard]] std::optional<Monitor> current_monitor() const override;
    [[nodiscard]] Theme theme() const override;

    [[nodiscard]] bool is_visible() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_visible;
    }
    [[nodiscard]] bool is_focused() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_focused;
    }
    [[nodiscard]] bool is_minimized() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_minimized;
    }
    [[nodiscard]] bool is_maximized() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_maximized;
    }
    [[nodiscard]] bool is_fullscreen() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_fullscreen;
    }
    [[nodiscard]] bool is_resizable() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_spec.resizable;
    }
    [[nodiscard]] bool is_decorated() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_spec.decorations;
    }

    void set_minimized(bool minimized) override;
    void set_maximized(bool maximized) override;
    void set_fullscreen(bool fullscreen) override;
    void show() override;
    void focus() override;
    void destroy() override;
    [[nodiscard]] Webview* webview() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_webview.get();
    }
    [[nodiscard]] HeadlessWebview* headless_webview() const { return m_webview.get(); }

    [[nodiscard]] bool is_maximizable() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_spec.maximizable;
    }
    [[nodiscard]] bool is_minimizable() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_spec.minimizable;
    }
    [[nodiscard]] bool is_closable() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_spec.closable;
    }
    [[nodiscard]] bool is_enabled() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_enabled;
    }
    [[nodiscard]] bool is_always_on_top() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_spec.always_on_top;
    }
    // The web view fills the content area.
    [[nodiscard]] std::optional<PhysicalRect> webview_frame() const override;
    // Recorded in the journal as "<label>: popup at <x>,<y>" or "<label>: popup at pointer";
    // the host holds it open until the test chooses or dismisses.
    void popup_menu(const Menu& menu, std::optional<LogicalPoint> at,
                    std::function<void(std::optional<std::string> chosen_id)> done) override;
    // Simulates a modal state that makes the window insensitive (or ends it).
    void set_enabled(bool enabled) { m_enabled = enabled; }

    [[nodiscard]] const WindowSpec& spec() const { return m_spec; }
    // Logical (point) geometry of the content area.
    [[nodiscard]] double logical_x() const { return m_x; }
    [[nodiscard]] double logical_y() const { return m_y; }
    [[nodiscard]] double logical_width() const { return m_width; }
    [[nodiscard]] double logical_height() const { return m_height; }
    [[nodiscard]] std::size_t monitor_index() const { return m_monitor; }

private:
    friend class HeadlessHost;

    [[nodiscard]] double title_bar() const;
    void set_content_rect(double x, double y, double width, double height);
    void apply_size_limits();

    HeadlessHost& m_host;
    WindowSpec m_spec;
    std::string m_title;
    double m_x = 0;
    double m_y = 0;
    double m_width = 0;
    double m_height = 0;
    std::size_t m_monitor = 0;
    // The content rectangle to return to after zoom or full screen.
    double m_saved_x = 0, m_saved_y = 0, m_saved_width = 0, m_saved_height = 0;
    bool m_visible = false;
    bool m_focused = false;
    bool m_minimized = false;
    bool m_maximized = false;
    bool m_fullscreen = false;
    bool m_destroyed = false;
    bool m_enabled = true;
    std::unique_ptr<HeadlessWebview> m_webview;
};

// A context menu on screen.
struct HeadlessPopup {
    std::string window_label;
    Menu menu;
    std::optional<LogicalPoint> at; // null: at the pointer
};

class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(HeadlessConfig config = default_config());
    ~HeadlessHost() override;

    int run(HostObserver& observer) override;
    bool post(std::move_only_function<void()> task) override;
    void exit(int status) override;
    [[nodiscard]] std::vector<Monitor> monitors() const override;
    [[nodiscard]] std::optional<Monitor> primary_monitor() const override;
    // A monitor's logical bounds are its physical ones divided by its own scale factor.
    [[nodiscard]] std::optional<Monitor> monitor_at(LogicalPoint point) const override;
    [[nodiscard]] std::optional<LogicalPoint> pointer_position() const override;
    // Answers as the configuration says, and records the request.
    InstanceClaim claim_instance(const InstanceRequest& request) override {
        m_instance_requests.push_back(request);
        return m_config.instance_claim;
    }
    Result<Window*> create_window(const WindowSpec& spec) override;
    [[nodiscard]] std::string os_name() const override { return m_config.os_name; }
    Result<Webview*> create_webview(Window& window, const WebviewSpec& spec,
                                    WebviewDelegate& delegate) override;
    void set_menu_bar(const Menu& menu,
                      std::function<void(const std::string& item_id)> on_activate) override;
    void show_about(const AboutMetadata& about) override { m_about_shown.push_back(about); }

    // The installed menu, as the host would draw it.
    [[nodiscard]] const std::optional<Menu>& menu_bar() const { return m_menu_bar; }
    // The user chooses the item `id` of the installed menu; queued. False when the menu has no
    // such enabled item that a Linux menu bar draws.
    bool choose_menu_item(const std::string& id);
    // The context menu on screen, if any.
    [[nodiscard]] const std::optional<HeadlessPopup>& popup() const { return m_popup; }
    // The user chooses the item `id` of the open context menu, which closes; queued. False when
    // none is open or it has no such enabled item that a Linux menu draws.
    bool choose_popup_item(const std::string& id);
    // The user closes the open context menu without choosing (Escape, a click elsewhere);
    // queued. False when none is open.
    bool dismiss_popup();
    // Every About panel shown, in order.
    [[nodiscard]] const std::vector<AboutMetadata>& about_shown() const { return m_about_shown; }

    // Step-by-step driving: `start` queues the ready notification; `run_until_idle` runs queued
    // work until none is left or the loop has ended. Both on the test's thread.
    void start(HostObserver& observer);
    void run_until_idle();
    [[nodiscard]] bool ended() const { return m_ended; }
    [[nodiscard]] std::optional<int> status() const { return m_status; }

    // Simulated user and system actions; each is queued and takes effect on the loop.
    void user_close(const std::string& label);
    void user_resize(const std::string& label, double width, double height);
    // The frame's top-left corner goes to (x, y): points on the desktop's plane.
    void user_move(const std::string& label, double x, double y);
    void user_focus(const std::string& label);
    void user_blur(const std::string& label);
    void move_to_monitor(const std::string& label, std::size_t monitor_index);
    void set_system_theme(Theme theme);
    // The pointer moves to `point` (logical units on the desktop's plane, like user_move).
    void move_pointer(LogicalPoint point);
    // The next create_window fails with `message`.
    void fail_next_window_creation(std::string message);
    // The system's network goes away or comes back; queued, reported on changes only.
    void set_network_available(bool available);

    // Live windows (destroyed ones are gone). Main-thread data.
    [[nodiscard]] HeadlessWindow* window(const std::string& label) const;
    // Every window ever created, in order, with what was asked of it.
    [[nodiscard]] const std::vector<std::string>& journal() const { return m_journal; }
    [[nodiscard]] Theme system_theme() const { return m_config.system_theme; }
    // Every claim on a website data store, in order.
    [[nodiscard]] const std::vector<InstanceRequest>& instance_requests() const {
        return m_instance_requests;
    }

private:
    friend class HeadlessWindow;
    friend class HeadlessWebview;

    void report(WindowEvent event);
    void record(std::string entry) { m_journal.push_back(std::move(entry)); }
    // Between the desktop's plane and the screen positions the host answers: the main monitor's
    // top-left corner on the plane, in points. Every answer goes through these two.
    [[nodiscard]] LogicalPoint screen_origin() const;
    [[nodiscard]] Monitor on_screen(const Monitor& monitor) const;
    // The monitor whose logical bounds on the plane hold `point`, if any.
    [[nodiscard]] std::optional<std::size_t> monitor_index_at(LogicalPoint point) const;
    [[nodiscard]] const Monitor& main_monitor() const {
        return m_config.monitors.at(m_config.primary);
    }
    void finish_if_exiting();
    // Closes the open context menu, reporting `chosen`.
    void close_popup(std::optional<std::string> chosen);

    HeadlessConfig m_config;
    LoopQueue m_queue;
    std::vector<InstanceRequest> m_instance_requests;
    HostObserver* m_observer = nullptr;
    std::map<std::string, std::unique_ptr<HeadlessWindow>> m_windows;
    std::vector<std::unique_ptr<HeadlessWindow>> m_graveyard;
    std::vector<std::string> m_journal;
    std::optional<std::string> m_fail_next_creation;
    std::optional<Menu> m_menu_bar;
    std::function<void(const std::string&)> m_on_menu_activate;
    std::vector<AboutMetadata> m_about_shown;
    std::optional<HeadlessPopup> m_popup;
    std::function<void(std::optional<std::string>)> m_popup_done;
    LogicalPoint m_pointer;
    bool m_network_available = true;
    std::optional<int> m_exit_requested;
    std::optional<int> m_status;
    bool m_ended = false;
};

} // namespace velta::host::headless
