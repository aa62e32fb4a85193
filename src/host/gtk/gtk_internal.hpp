#pragma once

// The gtk host's classes, shared by its sources. GTK types may appear here: this header is
// private to src/host/gtk.

#include "host/file_drag.hpp"
#include "host/gtk/glib_ptr.hpp"
#include "host/gtk/gtk_download.hpp"
#include "host/gtk/gtk_instance.hpp"
#include "host/gtk/gtk_permissions.hpp"
#include "host/host.hpp"
#include "host/loop_queue.hpp"
#include "host/mouse_script.hpp"
#include "host/webview.hpp"
#include "support/main_thread.hpp"

#include <functional>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace velta::host::gtk::detail {

// Every GTK callback enters C++ through here: nothing may unwind into GLib's C frames.
template <typename F>
void guarded(F&& body) noexcept {
    try {
        body();
    } catch (...) { // NOLINT(bugprone-empty-catch): dropping the exception is the point
        // The debug log has no output; an exception here is dropped rather than ending the
        // process from a toolkit callback.
    }
}

// 0xRRGGBBAA as GDK's colour.
inline GdkRGBA gdk_rgba(std::uint32_t v) {
    return GdkRGBA{((v >> 24U) & 0xFFU) / 255.0, ((v >> 16U) & 0xFFU) / 255.0,
                   ((v >> 8U) & 0xFFU) / 255.0, (v & 0xFFU) / 255.0};
}

Theme system_theme();
// Screen positions are measured from the top-left corner of the primary monitor; GDK counts from
// the corner of the whole X screen (on Wayland, of the compositor's layout). The primary
// monitor's corner in GDK's coordinates (the first monitor's when none is primary, as on
// Wayland), (0, 0) when there is no monitor; every position the host answers or is given goes
// through it.
GdkPoint screen_origin(GdkDisplay* display);
// A Wayland display: the compositor tells no client where its windows or the pointer are on
// the screen.
bool is_wayland(GdkDisplay* display);
// The monitor, with its position and work area measured from screen_origin.
Monitor describe_monitor(GdkMonitor* monitor);
// The website data store a web view's description asks for, its folders made and kept private to
// the user.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const WebviewSpec& spec);
// The folder that holds the persistent store `identifier` names (the default store when none),
// made and kept private to the user.
std::string store_data_folder(const std::optional<std::array<std::uint8_t, 16>>& identifier);
// The pixels of an icon that carries them, scaled down to at most `size` on either side; null
// when there are none or they cannot be drawn.
GObjectPtr<GdkPixbuf> icon_pixbuf(const MenuIcon& icon, int size);
// Spell checking in editable text, in the user's languages that have a dictionary installed (the
// engine skips the others); left off when the environment names no language.
void enable_spell_checking(WebKitWebContext* context);
// The host part of an address; empty when it has none.
std::string host_of(const char* uri);
// Sets the headers of a scheme answer whose body is `size` bytes on `response`: names in lower
// case, the content type also as the response's own, and content-length the body's size
// whatever the list says.
void set_answer_headers(WebKitURISchemeResponse* response, const HeaderList& headers, gsize size);

class GtkHost;
class GtkHostWebview;

class GtkHostWindow final : public Window {
public:
    GtkHostWindow(GtkHost& host, const WindowSpec& spec);
    ~GtkHostWindow() override;
    GtkHostWindow(const GtkHostWindow&) = delete;
    GtkHostWindow& operator=(const GtkHostWindow&) = delete;

    [[nodiscard]] const std::string& label() const override { return m_label; }
    [[nodiscard]] std::string title() const override;
    void set_title(const std::string& title) override;

    [[nodiscard]] double scale_factor() const override;
    [[nodiscard]] PhysicalSize inner_size() const override;
    [[nodiscard]] PhysicalSize outer_size() const override;
    [[nodiscard]] PhysicalPosition inner_position() const override;
    [[nodiscard]] PhysicalPosition outer_position() const override;
    [[nodiscard]] bool knows_position() const override;
    [[nodiscard]] bool knows_outer_size() const override;
    [[nodiscard]] std::optional<Monitor> current_monitor() const override;
    [[nodiscard]] Theme theme() const override;

    [[nodiscard]] bool is_visible() const override;
    [[nodiscard]] bool is_focused() const override;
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
    [[nodiscard]] bool is_resizable() const override;
    [[nodiscard]] bool is_decorated() const override;

    void set_minimized(bool minimized) override;
    void set_maximized(bool maximized) override;
    void set_fullscreen(bool fullscreen) override;
    void show() override;
    void focus() override;
    void destroy() override;

    [[nodiscard]] Webview* webview() const override;

    [[nodiscard]] bool is_maximizable() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_maximizable;
    }
    [[nodiscard]] bool is_minimizable() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_minimizable;
    }
    [[nodiscard]] bool is_closable() const override;
    [[nodiscard]] bool is_enabled() const override;
    [[nodiscard]] bool is_always_on_top() const override {
        VELTA_ASSERT_MAIN_THREAD();
        return m_always_on_top;
    }
    [[nodiscard]] std::optional<PhysicalRect> webview_frame() const override;
    // A GtkMenu over the content; `done` runs through the loop once it has closed.
    void popup_menu(const Menu& menu, std::optional<LogicalPoint> at,
                    std::function<void(std::optional<std::string> chosen_id)> done) override;

    // Puts the web view in the window's content area with the keyboard focus.
    void attach_webview(std::unique_ptr<GtkHostWebview> webview);
    [[nodiscard]] GtkWidget* widget() const { return m_window; }

    void apply_spec_after_creation(const WindowSpec& spec);
    void theme_may_have_changed();
    // Draws `menu` as the window's menu bar (hidden until asked for); replaces the one before.
    void set_menu(const Menu& menu);

private:
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_focus_in(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static void on_scale_factor(GObject* object, GParamSpec* pspec, gpointer self);
    static void on_map(GtkWidget* widget, gpointer self);
    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean on_key_release(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean on_pointer_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static void on_menu_item(GtkMenuItem* item, gpointer slot);
    static void on_menu_bar_done(GtkMenuShell* shell, gpointer self);
    static void on_popup_done(GtkMenuShell* shell, gpointer self);
    static gboolean on_popup_key(GtkWidget* widget, GdkEventKey* event, gpointer self);
    // Hands a press that neither the page nor the engine took to the core's key seam; true when
    // the seam used it.
    bool offer_to_seam(const GdkEventKey* event);
    // Whether a press goes to the page: the web view, not a widget inside it or beside it, has
    // the window's keyboard focus (or nothing has).
    [[nodiscard]] bool page_has_keyboard() const;
    // Shows the menu bar over the top of the page with its first menu open for the keyboard.
    void open_menu_bar();

    // Where an item's activation goes: the id to whoever drew the menu.
    struct MenuSlot {
        std::function<void(const std::string&)> chosen;
        std::string id;
    };
    using MenuSlots = std::vector<std::unique_ptr<MenuSlot>>;
    static GtkWidget* build_menu_entries(const std::vector<MenuEntry>& entries, GtkWidget* shell,
                                         MenuSlots& slots,
                                         const std::function<void(const std::string&)>& chosen);

    // The context menu on screen.
    struct Popup {
        std::uint64_t serial = 0;
        GtkWidget* menu = nullptr; // one reference held
        MenuSlots slots;
        std::optional<std::string> chosen;
        std::function<void(std::optional<std::string>)> done;
        // The window's focus widget when the menu opened (a weak pointer: null once destroyed);
        // it gets the focus back when the menu goes, so the keys go on to the page.
        GtkWidget* focus = nullptr;
    };
    // Takes the popup down and reports what was chosen in it.
    void finish_popup();

    void report(WindowEventKind kind);

    GtkHost& m_host;
    std::string m_label;
    GtkWidget* m_window = nullptr; // null once destroyed
    // The window's child: the page, with the menu bar laid over its top edge.
    GtkWidget* m_overlay = nullptr;
    GtkWidget* m_menu_bar = nullptr;
    MenuSlots m_menu_slots;
    std::unique_ptr<Popup> m_popup;
    std::uint64_t m_popup_serial = 0;
    // Alt alone or F10 went down and neither the page nor the menu took it: its release opens
    // the menu bar.
    bool m_menu_key_down = false;
    // The last press the web view took and has not handed back yet. The engine hands a press the
    // page did not consume back through the loop, and lets through the next press it is offered
    // (taking it for the one it handed back). When a menu has grabbed the keyboard in between,
    // the handed-back press reaches the menu instead, and would leave the engine letting through
    // the user's next real press, which the page then never sees.
    struct PageKey {
        bool pending = false;
        guint32 time = 0;
        guint keyval = 0;
        guint16 keycode = 0;
    };
    PageKey m_page_key;
    std::optional<Theme> m_forced_theme;
    bool m_resizable = true;
    bool m_decorated = true;
    // GTK has no getters for these: the window's description, and for always-on-top the window
    // manager's reported state once it reports one.
    bool m_maximizable = true;
    bool m_minimizable = true;
    bool m_always_on_top = false;
    bool m_minimized = false;
    bool m_maximized = false;
    bool m_fullscreen = false;
    bool m_focused = false;
    Theme m_theme = Theme::light;
    // The last reported geometry, to report only real changes.
    PhysicalSize m_last_size;
    PhysicalPosition m_last_position;
    int m_last_scale = 1;
    // Kept for queries after the native window is gone.
    std::string m_last_title;
    std::unique_ptr<GtkHostWebview> m_webview;
};

class GtkHost final : public Host {
public:
    GtkHost(std::string application_id, std::string startup_token)
        : m_queue([this] { wake(); }), m_application_id(std::move(application_id)),
          m_startup_token(std::move(startup_token)) {}
    ~GtkHost() override { m_queue.close(); }
    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    int run(HostObserver& observer) override;
    bool post(std::move_only_function<void()> task) override {
        return m_queue.push(std::move(task));
    }
    void exit(int status) override;
    [[nodiscard]] std::vector<Monitor> monitors() const override;
    [[nodiscard]] std::optional<Monitor> primary_monitor() const override;
    [[nodiscard]] std::optional<Monitor> monitor_at(LogicalPoint point) const override;
    [[nodiscard]] std::optional<LogicalPoint> pointer_position() const override;
    InstanceClaim claim_instance(const InstanceRequest& request) override;
    Result<Window*> create_window(const WindowSpec& spec) override;
    [[nodiscard]] std::string os_name() const override { return "linux"; }
    Result<Webview*> create_webview(Window& window, const WebviewSpec& spec,
                                    WebviewDelegate& delegate) override;
    void set_menu_bar(const Menu& menu,
                      std::function<void(const std::string& item_id)> on_activate) override;
    void show_about(const AboutMetadata& about) override;

    // The installed menu, if any, and where its choices go (through the loop's queue).
    [[nodiscard]] const std::optional<Menu>& menu() const { return m_menu; }
    void menu_item_chosen(const std::string& id);

    // The live window under `label`, or null. Main thread.
    [[nodiscard]] GtkHostWindow* find_window(const std::string& label) const;

    void report(WindowEvent event);
    void retire(const std::string& label);
    // The application identifier: the name of the desktop entry, which a Wayland compositor
    // matches with a window's app id.
    [[nodiscard]] const std::string& application_id() const { return m_application_id; }

private:
    void wake();
    static gboolean drain(gpointer self);
    static gboolean ready(gpointer self);
    static void on_theme_setting(GObject* object, GParamSpec* pspec, gpointer self);
    static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

    LoopQueue m_queue;
    HostObserver* m_observer = nullptr;
    std::map<std::string, std::unique_ptr<GtkHostWindow>> m_windows;
    // Windows whose native side is gone, kept until the loop ends: the core may still hold
    // the pointer while the destroyed event is on its way.
    std::vector<std::unique_ptr<GtkHostWindow>> m_retired;
    std::optional<int> m_exit_status;
    bool m_running = false;
    std::optional<Menu> m_menu;
    std::function<void(const std::string&)> m_on_menu_activate;
    // What the network monitor said last, so that only changes are reported.
    bool m_network_available = true;
    // This process's claim on its website data store, while it runs; the window a later start
    // presents is the first one made.
    std::unique_ptr<InstanceService> m_instance;
    std::string m_first_window;
    std::string m_application_id;
    // The activation token or startup id the desktop started this process with.
    std::string m_startup_token;
};

class GtkHostWebview final : public Webview {
public:
    GtkHostWebview(GtkHost& host, const std::string& window_label, const WebviewSpec& spec,
                   WebviewDelegate& delegate);
    ~GtkHostWebview() override;
    GtkHostWebview(const GtkHostWebview&) = delete;
    GtkHostWebview& operator=(const GtkHostWebview&) = delete;

    [[nodiscard]] const std::string& label() const override { return m_label; }
    [[nodiscard]] std::string url() const override;
    [[nodiscard]] const std::string& origin() const override { return m_origin; }
    void evaluate_script(std::string script) override;
    void reload() override;
    void load(const std::string& url) override;
    void show_local_document(const std::string& html, const std::string& url) override;
    void go_back() override;
    void go_forward() override;
    void run_editing_command(EditingCommand command) override;

    [[nodiscard]] GtkWidget* widget() const { return m_view; }
    [[nodiscard]] WebviewDelegate& delegate() const { return m_delegate; }
    // Starts loading the first address.
    void start();
    // The native view is going away with its window.
    void detach();

private:
    // Where a private scheme's requests go; the owner is null once the view is gone.
    struct SchemeSlot {
        GtkHostWebview* owner = nullptr;
        std::string name;
        SchemeHandler handler;
    };

    // The set-up, in the order the constructor runs it.
    // 1. The website data store, a context of this web view's own, the trusted certificate.
    void make_context(const WebviewSpec& spec);
    // 2. Private schemes, registered before anything loads.
    void register_schemes(const WebviewSpec& spec);
    // 3. Preferences.
    static GObjectPtr<WebKitSettings> make_settings(const WebviewSpec& spec);
    // 4. The message handler and the initialisation scripts, in order.
    void install_scripts(const WebviewSpec& spec);
    // 5. The view itself.
    void make_view(const WebviewSpec& spec, WebKitSettings* settings);
    // 6. The view's signal handlers.
    void connect_handlers(const WebviewSpec& spec);

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer slot);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_tls_error(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                 GTlsCertificateFlags errors, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                   GError* error, gpointer self);
    static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer self);
    static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                    gpointer self);
    static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                  gpointer self);
    static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                   guint time, gpointer self);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time,
                              gpointer self);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer self);
    static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      GtkSelectionData* data, guint info, guint time,
                                      gpointer self);
    static gboolean report_pending_leave(gpointer self);
    static gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification,
                                         gpointer self);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                    WebKitHitTestResult* hit, gpointer self);
    // Drops the queued leave report, if any.
    void cancel_pending_leave();
    // Does what the drag tracker decided for one event: an event that belonged to the file drag
    // stops `signal` on `widget` (when given) before the toolkit's own handler sees it.
    void follow_drag(FileDragTracker::Step step, GtkWidget* widget, GdkDragContext* context,
                     const char* signal, guint time);
    // Remembers a refused answer with an HTTP error status (its address and a description).
    void note_refused_error_answer(WebKitResponsePolicyDecision* decision);

    GtkHost& m_host;
    std::string m_label;
    std::string m_window_label;
    WebviewSpec m_spec;
    WebviewDelegate& m_delegate;
    // The back and forward buttons' double and triple clicks.
    ClickCounter m_clicks;
    std::string m_origin;
    PendingScripts m_pending;
    WebKitWebContext* m_context = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    GtkWidget* m_view = nullptr;
    PermissionGate m_permissions;
    // Which downloads are saved, and where.
    DownloadRules m_download_rules;
    // The address of the last top-level load that started: what a reload before any commit
    // loads again (the engine forgets it when the content process ends).
    std::string m_started_url;
    GTlsCertificate* m_trusted = nullptr;
    std::vector<std::unique_ptr<SchemeSlot>> m_scheme_slots;
    // File drags: the drag over the view, and the idle source of its waiting leave.
    FileDragTracker m_drag;
    guint m_pending_leave = 0;
    // The load that is failing was refused for its certificate (the engine reports the
    // certificate first, then the failure).
    bool m_certificate_refused = false;
    // The last answer the response policy refused that carried an HTTP error status.
    std::optional<std::pair<std::string, std::string>> m_refused_error_answer;
    // Set while the delegate hears of a failed load: whether it showed a document in its place.
    bool m_reporting_failure = false;
    bool m_failure_replaced = false;
};

} // namespace velta::host::gtk::detail
