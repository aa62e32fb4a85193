// The WebKitGTK web view: private schemes, initialisation scripts, the message handler bound to
// the sending document, navigation and pop-up policy, downloads, file drops, extra mouse
// buttons and the content process's end.

#include "host/gtk/gtk_internal.hpp"
#include "host/mouse_script.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace velta::host::gtk::detail {

namespace {

// The page's messages reach the shell through a script world of the shell's own. A page cannot
// read or replace what runs there, and the world's forwarding script runs in the top frame
// only, so a message carries the address of the document that sent it, read at the moment it
// was sent.
constexpr const char* bridge_world = "velta-bridge";
constexpr const char* message_event = "velta-ipc-message";

// Main world, top frame: the message-handler object the page's scripts post to. It hands the
// message to the shell's world by a synchronous DOM event.
std::string main_world_handler_script(const std::string& handler) {
    return "(() => {\n"
           "  const target = document;\n"
           "  const dispatch = EventTarget.prototype.dispatchEvent;\n"
           "  const Event = CustomEvent;\n"
           "  const post = (body) => { dispatch.call(target, new Event('" +
           std::string(message_event) +
           "', { detail: typeof body === 'string' ? body : null })); };\n"
           "  const handler = Object.freeze({ postMessage: post });\n"
           "  const handlers = Object.freeze({ " +
           handler +
           ": handler });\n"
           "  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: "
           "handlers }) });\n"
           "})();";
}

// The shell's world, top frame: forwards each message with the document's address and origin,
// and the text's length in UTF-16 units, which tells whether its conversion to UTF-8 was whole.
std::string bridge_world_script(const std::string& handler) {
    return "(() => {\n"
           "  const handler = window.webkit.messageHandlers." +
           handler +
           ";\n"
           "  document.addEventListener('" +
           std::string(message_event) +
           "', (event) => {\n"
           "    const body = typeof event.detail === 'string' ? event.detail : null;\n"
           "    handler.postMessage({ url: document.URL, origin: location.origin, body: body,\n"
           "                          length: body === null ? 0 : body.length });\n"
           "  }, true);\n"
           "})();";
}

// A string member of a script object as UTF-8, NUL characters included; nullopt when the member
// is not a string.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    if (member == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (jsc_value_is_string(member) != FALSE) {
        // Unlike jsc_value_to_string, the bytes carry their length.
        GBytes* bytes = jsc_value_to_string_as_bytes(member);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        text.emplace(data != nullptr ? data : "", data != nullptr ? size : 0);
        g_bytes_unref(bytes);
    }
    g_object_unref(member);
    return text;
}

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string read_stream(GInputStream* stream) {
    std::string out;
    if (stream == nullptr) {
        return out;
    }
    char buffer[64 * 1024];
    while (true) {
        gsize read = 0;
        if (g_input_stream_read_all(stream, buffer, sizeof buffer, &read, nullptr, nullptr) ==
            FALSE) {
            break;
        }
        out.append(buffer, read);
        if (read < sizeof buffer) {
            break;
        }
    }
    return out;
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    // The body is handed over, not copied: answers can be many megabytes.
    const gsize size = response.body.size();
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), size, [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* native =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(native, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        const std::string lower = lower_ascii(name);
        if (lower == "content-type") {
            webkit_uri_scheme_response_set_content_type(native, value.c_str());
        }
        if (lower != "content-length") {
            soup_message_headers_append(headers, lower.c_str(), value.c_str());
        }
    }
    soup_message_headers_replace(headers, "content-length", std::to_string(size).c_str());
    webkit_uri_scheme_response_set_http_headers(native, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, native);
    g_object_unref(native);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Finishes one request on the main thread, whichever thread answers.
class GtkSchemeResponder final : public SchemeResponder {
public:
    GtkSchemeResponder(GtkHost& host, WebKitURISchemeRequest* request)
        : m_host(host), m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

    ~GtkSchemeResponder() override {
        if (!m_answered.load()) {
            // Unanswered: release the request on the main thread. When the loop is gone the
            // reference is left to the process's end.
            WebKitURISchemeRequest* request = m_request;
            m_host.post([request] { g_object_unref(request); });
        }
    }

    GtkSchemeResponder(const GtkSchemeResponder&) = delete;
    GtkSchemeResponder& operator=(const GtkSchemeResponder&) = delete;

    void respond(SchemeResponse response) override {
        if (m_answered.exchange(true)) {
            return;
        }
        WebKitURISchemeRequest* request = m_request;
        if (g_main_context_is_owner(nullptr) != FALSE) {
            // On the main thread, typically inside the scheme handler's own call: answer now
            // rather than a loop turn later.
            guarded([&] { finish_request(request, std::move(response)); });
            g_object_unref(request);
            return;
        }
        m_host.post([request, response = std::move(response)]() mutable {
            guarded([&] { finish_request(request, std::move(response)); });
            g_object_unref(request);
        });
    }

private:
    GtkHost& m_host;
    WebKitURISchemeRequest* m_request;
    std::atomic<bool> m_answered{false};
};

std::string host_of(const char* uri) {
    std::string out;
    if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
        if (const char* host = g_uri_get_host(parsed)) {
            out = host;
        }
        g_uri_unref(parsed);
    }
    return out;
}

// Menu items for what is refused here anyway (new windows, downloads, the inspector): choosing
// one would do nothing.
bool useless_here(WebKitContextMenuAction action) {
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        return true;
    default:
        return false;
    }
}

// Separators left at either end or next to each other once items went.
void tidy_separators(WebKitContextMenu* menu) {
    bool previous_separator = true; // a separator first is dropped too
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
        if (separator && previous_separator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_separator = separator;
        ++i;
    }
    const guint count = webkit_context_menu_get_n_items(menu);
    if (count > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
        if (webkit_context_menu_item_is_separator(last) != FALSE) {
            webkit_context_menu_remove(menu, last);
        }
    }
}

// What a context-menu or notification action needs once the user chooses it: the web view is
// found again by its window's label, since it may be gone by then.
struct ViewRef {
    GtkHost* host;
    std::string window_label;

    [[nodiscard]] GtkHostWindow* window() const { return host->find_window(window_label); }
};

struct BrowserOpen {
    ViewRef view;
    std::string document_url;
    std::string link_url;
};

void on_browser_open_chosen(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
    guarded([&] {
        const auto* open = static_cast<const BrowserOpen*>(data);
        GtkHostWindow* window = open->view.window();
        auto* webview =
            window != nullptr ? static_cast<GtkHostWebview*>(window->webview()) : nullptr;
        if (webview == nullptr) {
            return;
        }
        webview->delegate().on_browser_open(webview->label(), open->document_url, open->link_url);
    });
}

void on_notification_clicked(WebKitNotification* /*notification*/, gpointer data) {
    guarded([&] {
        const auto* view = static_cast<const ViewRef*>(data);
        if (GtkHostWindow* window = view->window()) {
            window->focus();
        }
    });
}

// The mask of held mouse buttons as a page reads MouseEvent.buttons.
std::uint32_t page_buttons(guint state) {
    std::uint32_t mask = 0;
    if ((state & GDK_BUTTON1_MASK) != 0) {
        mask |= 1U;
    }
    if ((state & GDK_BUTTON3_MASK) != 0) {
        mask |= 2U;
    }
    if ((state & GDK_BUTTON2_MASK) != 0) {
        mask |= 4U;
    }
    return mask;
}

// Why a top-level load failed, or nullopt when the failure is no network failure (a load
// that was cancelled or superseded, a response the policy turned down, a download).
std::optional<LoadFailureReason>
network_failure_reason(const GError* error, bool certificate_refused, bool network_available) {
    if (certificate_refused) {
        return LoadFailureReason::certificate;
    }
    if (error == nullptr) {
        return std::nullopt;
    }
    if ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE ||
        error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR) {
        return std::nullopt;
    }
    if (!network_available) {
        return LoadFailureReason::offline;
    }
    if (error->domain == G_RESOLVER_ERROR) {
        return LoadFailureReason::host_not_found;
    }
    if (error->domain == G_TLS_ERROR) {
        return LoadFailureReason::certificate;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_TIMED_OUT:
            return LoadFailureReason::timed_out;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return LoadFailureReason::offline;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
        case G_IO_ERROR_HOST_NOT_FOUND:
            return LoadFailureReason::unreachable;
        default:
            return LoadFailureReason::server_error;
        }
    }
    // The engine's own transport errors and the HTTP session's.
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT) {
        return LoadFailureReason::unreachable;
    }
    return LoadFailureReason::server_error;
}

} // namespace

struct GtkHostWebview::SchemeSlot {
    GtkHostWebview* owner = nullptr;
    std::string name;
    SchemeHandler handler;
};

GtkHostWebview::GtkHostWebview(GtkHost& host, const std::string& window_label,
                               const WebviewSpec& spec, WebviewDelegate& delegate)
    : m_host(host), m_label(spec.label), m_window_label(window_label), m_spec(spec),
      m_delegate(delegate), m_origin(webview_origin(spec.url.value_or(""))),
      m_permissions(spec.own_origins) {
    // 1. The website data store, and a context of this web view's own for its schemes.
    WebKitWebsiteDataManager* manager = make_data_manager(spec);
    if (spec.proxy_url) {
        WebKitNetworkProxySettings* proxy =
            webkit_network_proxy_settings_new(spec.proxy_url->c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    m_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The content process shows remote pages: keep it sandboxed.
    webkit_web_context_set_sandbox_enabled(m_context, TRUE);
    g_signal_connect(m_context, "download-started", G_CALLBACK(on_download_started), this);
    if (!spec.trusted_certificate_pem.empty()) {
        m_trusted =
            g_tls_certificate_new_from_pem(spec.trusted_certificate_pem.c_str(), -1, nullptr);
    }
    if (m_trusted != nullptr) {
        // Accepted for every name it carries, so frames and subresources from those hosts load
        // too (the engine reports certificate failures only for main-frame loads).
        GPtrArray* names = nullptr;
        g_object_get(m_trusted, "dns-names", &names, nullptr);
        if (names != nullptr) {
            for (guint i = 0; i < names->len; ++i) {
                auto* bytes = static_cast<GBytes*>(g_ptr_array_index(names, i));
                gsize size = 0;
                const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                const std::string name(data, size);
                webkit_web_context_allow_tls_certificate_for_host(m_context, m_trusted,
                                                                  name.c_str());
            }
            g_ptr_array_unref(names);
        }
    }

    // 2. Private schemes, registered before anything loads. Secure, so an https page may
    // fetch them without a mixed-content block; CORS-enabled, so the answers' access-control
    // headers apply.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    for (const auto& scheme : spec.schemes) {
        auto slot = std::make_unique<SchemeSlot>();
        slot->owner = this;
        slot->name = scheme.name;
        slot->handler = scheme.handler;
        webkit_web_context_register_uri_scheme(m_context, scheme.name.c_str(), on_scheme_request,
                                               slot.get(), nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.name.c_str());
        m_scheme_slots.push_back(std::move(slot));
    }

    // 3. Preferences.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, spec.javascript_disabled ? FALSE : TRUE);
    webkit_settings_set_enable_tabs_to_links(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (spec.user_agent) {
        webkit_settings_set_user_agent(settings, spec.user_agent->c_str());
    }

    // 4. The message handler and the initialisation scripts, in order.
    m_content = webkit_user_content_manager_new();
    if (!spec.message_handler.empty()) {
        webkit_user_content_manager_register_script_message_handler_in_world(
            m_content, spec.message_handler.c_str(), bridge_world);
        g_signal_connect(m_content, ("script-message-received::" + spec.message_handler).c_str(),
                         G_CALLBACK(on_script_message), this);
        WebKitUserScript* forward = webkit_user_script_new_for_world(
            bridge_world_script(spec.message_handler).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, forward);
        webkit_user_script_unref(forward);
        WebKitUserScript* handler =
            webkit_user_script_new(main_world_handler_script(spec.message_handler).c_str(),
                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, handler);
        webkit_user_script_unref(handler);
    }
    m_permissions.install(m_content, bridge_world);
    for (const auto& script : spec.init_scripts) {
        WebKitUserScript* user =
            webkit_user_script_new(script.source.c_str(),
                                   script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                          : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, user);
        webkit_user_script_unref(user);
    }

    // 5. The view.
    m_view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                "user-content-manager", m_content, "settings", settings, nullptr));
    g_object_ref_sink(m_view);
    g_object_unref(settings);
    if (spec.background_rgba) {
        const GdkRGBA color = gdk_rgba(*spec.background_rgba);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(m_view), &color);
    }
    gtk_widget_set_hexpand(m_view, TRUE);
    gtk_widget_set_vexpand(m_view, TRUE);

    // 6. Handlers. No title handler: the window title never follows the page's.
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button), this);
    m_permissions.attach(m_context, WEBKIT_WEB_VIEW(m_view));
    g_signal_connect(m_view, "show-notification", G_CALLBACK(on_show_notification), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), this);
    if (spec.drag_drop_enabled) {
        g_signal_connect(m_view, "drag-motion", G_CALLBACK(on_drag_motion), this);
        g_signal_connect(m_view, "drag-leave", G_CALLBACK(on_drag_leave), this);
        g_signal_connect(m_view, "drag-drop", G_CALLBACK(on_drag_drop), this);
        g_signal_connect(m_view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    }
}

GtkHostWebview::~GtkHostWebview() {
    detach();
    if (m_view != nullptr) {
        g_object_unref(m_view);
    }
    if (m_content != nullptr) {
        g_signal_handlers_disconnect_by_data(m_content, this);
        g_object_unref(m_content);
    }
    if (m_context != nullptr) {
        g_signal_handlers_disconnect_by_data(m_context, this);
        g_object_unref(m_context);
    }
    if (m_trusted != nullptr) {
        g_object_unref(m_trusted);
    }
}

void GtkHostWebview::cancel_pending_leave() {
    if (m_pending_leave != 0) {
        g_source_remove(m_pending_leave);
        m_pending_leave = 0;
    }
}

void GtkHostWebview::request_dropped_uris(GtkWidget* widget, GdkDragContext* context, guint time) {
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

void GtkHostWebview::detach() {
    cancel_pending_leave();
    m_permissions.detach();
    if (m_view != nullptr) {
        g_signal_handlers_disconnect_by_data(m_view, this);
    }
    if (m_content != nullptr) {
        g_signal_handlers_disconnect_by_data(m_content, this);
    }
    for (auto& slot : m_scheme_slots) {
        // Requests still arriving for a gone web view are left unanswered.
        slot->owner = nullptr;
    }
}

void GtkHostWebview::start() {
    if (!m_spec.url || *m_spec.url == "about:blank") {
        return;
    }
    if (m_trusted != nullptr) {
        // The test certificate is accepted for the first address's host without a failed load.
        const std::string host = host_of(m_spec.url->c_str());
        if (!host.empty()) {
            webkit_web_context_allow_tls_certificate_for_host(m_context, m_trusted, host.c_str());
        }
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), m_spec.url->c_str());
}

std::string GtkHostWebview::url() const {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_view));
    return uri != nullptr ? uri : "";
}

void GtkHostWebview::evaluate_script(std::string script) {
    auto now = m_pending.offer(std::move(script));
    if (now) {
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), now->c_str(),
                                            static_cast<gssize>(now->size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

void GtkHostWebview::reload() {
    webkit_web_view_reload(WEBKIT_WEB_VIEW(m_view));
}
void GtkHostWebview::load(const std::string& url) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), url.c_str());
}

void GtkHostWebview::show_local_document(const std::string& html, const std::string& url) {
    if (m_reporting_failure) {
        m_failure_replaced = true;
    }
    // Shown in place of the failed load, which keeps its entry in the history. The address is
    // also the document's base, which gives it its URL and origin (without one it would be
    // about:blank).
    webkit_web_view_load_alternate_html(WEBKIT_WEB_VIEW(m_view), html.c_str(), url.c_str(),
                                        url.c_str());
}

void GtkHostWebview::go_back() {
    webkit_web_view_go_back(WEBKIT_WEB_VIEW(m_view));
}
void GtkHostWebview::go_forward() {
    webkit_web_view_go_forward(WEBKIT_WEB_VIEW(m_view));
}

namespace {

const char* editing_command_name(EditingCommand command) {
    switch (command) {
    case EditingCommand::copy:
        return WEBKIT_EDITING_COMMAND_COPY;
    case EditingCommand::cut:
        return WEBKIT_EDITING_COMMAND_CUT;
    case EditingCommand::paste:
        return WEBKIT_EDITING_COMMAND_PASTE;
    case EditingCommand::select_all:
        return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case EditingCommand::undo:
        return WEBKIT_EDITING_COMMAND_UNDO;
    case EditingCommand::redo:
        return WEBKIT_EDITING_COMMAND_REDO;
    }
    return nullptr;
}

} // namespace

void GtkHostWebview::run_editing_command(EditingCommand command) {
    if (const char* name = editing_command_name(command)) {
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(m_view), name);
    }
}

void GtkHostWebview::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    guarded([&] {
        auto* slot = static_cast<SchemeSlot*>(data);
        GtkHostWebview* self = slot->owner;
        if (self == nullptr) {
            return;
        }
        SchemeRequest out;
        out.webview_label = self->m_label;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        out.method = method != nullptr ? method : "GET";
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        out.uri = uri != nullptr ? uri : "";
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            SoupMessageHeadersIter iter;
            soup_message_headers_iter_init(&iter, headers);
            const char* name = nullptr;
            const char* value = nullptr;
            while (soup_message_headers_iter_next(&iter, &name, &value) != FALSE) {
                out.headers.emplace_back(name, value);
            }
        }
        if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
            out.body = read_stream(body);
            g_object_unref(body);
        }
        slot->handler(std::move(out), std::make_shared<GtkSchemeResponder>(self->m_host, request));
    });
}

gboolean GtkHostWebview::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const bool allow =
                uri != nullptr &&
                self->m_delegate.decide_navigation(self->m_label, uri) == NavigationDecision::allow;
            if (allow) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            handled = TRUE;
            break;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // No new windows: nothing opens and window.open gives null.
            webkit_policy_decision_ignore(decision);
            handled = TRUE;
            break;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            bool attachment = false;
            if (WebKitURIResponse* response =
                    webkit_response_policy_decision_get_response(response_decision)) {
                if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
                    const char* disposition =
                        soup_message_headers_get_one(headers, "Content-Disposition");
                    attachment = disposition != nullptr &&
                                 g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
                }
            }
            // What cannot be shown would become a download; there is no download handler, so
            // nothing is saved.
            if (attachment || webkit_response_policy_decision_is_mime_type_supported(
                                  response_decision) == FALSE) {
                self->note_refused_error_answer(response_decision);
                webkit_policy_decision_ignore(decision);
                handled = TRUE;
            }
            break;
        }
        default:
            break;
        }
    });
    return handled;
}

GtkWidget* GtkHostWebview::on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/,
                                     gpointer /*self*/) {
    return nullptr;
}

void GtkHostWebview::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        const char* uri = webkit_web_view_get_uri(view);
        const std::string url = uri != nullptr ? uri : "";
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->m_delegate.on_page_load(self->m_label, PageLoadKind::started, url);
            for (const auto& script : self->m_pending.commit()) {
                webkit_web_view_evaluate_javascript(view, script.c_str(),
                                                    static_cast<gssize>(script.size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            }
        } else if (event == WEBKIT_LOAD_FINISHED) {
            self->m_delegate.on_page_load(self->m_label, PageLoadKind::finished, url);
        }
    });
}

gboolean GtkHostWebview::on_tls_error(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                      GTlsCertificateFlags /*errors*/, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (self->m_trusted == nullptr || certificate == nullptr ||
            g_tls_certificate_is_same(certificate, self->m_trusted) == FALSE) {
            // Refused, never bypassed: the load fails next and is reported as such.
            self->m_certificate_refused = true;
            return;
        }
        const std::string host = host_of(uri);
        if (host.empty()) {
            return;
        }
        webkit_web_context_allow_tls_certificate_for_host(self->m_context, self->m_trusted,
                                                          host.c_str());
        webkit_web_view_load_uri(view, uri);
        handled = TRUE;
    });
    return handled;
}

void GtkHostWebview::note_refused_error_answer(WebKitResponsePolicyDecision* decision) {
    m_refused_error_answer.reset();
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // An error status with nothing to show (a proxy that refuses the site answers so): when the
    // load then fails, it failed for that answer, not for the policy.
    if (status >= 400 && uri != nullptr) {
        const char* phrase = soup_status_get_phrase(status);
        m_refused_error_answer = std::make_pair(
            std::string(uri), "The answer was HTTP " + std::to_string(status) +
                                  (phrase != nullptr ? " " + std::string(phrase) : std::string()));
    }
}

gboolean GtkHostWebview::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                                        gchar* uri, GError* error, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        const bool certificate_refused = std::exchange(self->m_certificate_refused, false);
        const bool network_available =
            g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
        const auto error_answer = std::exchange(self->m_refused_error_answer, std::nullopt);
        LoadFailure failure{
            .webview_label = self->m_label,
            .url = uri != nullptr ? uri : "",
            .reason = LoadFailureReason::server_error,
            .message = error != nullptr && error->message != nullptr ? error->message : ""};
        if (error_answer && error_answer->first == failure.url &&
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) != FALSE) {
            // The policy turned down an error answer with nothing to show.
            failure.message = error_answer->second;
        } else if (const auto reason =
                       network_failure_reason(error, certificate_refused, network_available)) {
            failure.reason = *reason;
        } else {
            return;
        }
        self->m_reporting_failure = true;
        self->m_failure_replaced = false;
        self->m_delegate.on_load_failed(failure);
        self->m_reporting_failure = false;
        // A document shown in the failure's place replaces the engine's own error page.
        handled = self->m_failure_replaced ? TRUE : FALSE;
    });
    return handled;
}

void GtkHostWebview::on_process_terminated(WebKitWebView* /*view*/,
                                           WebKitWebProcessTerminationReason /*reason*/,
                                           gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        GtkHost& host = self->m_host;
        // Found again by label: the web view may be on its way out with its window.
        host.post([&host, window_label = self->m_window_label] {
            GtkHostWindow* window = host.find_window(window_label);
            if (window == nullptr || window->widget() == nullptr) {
                debug_log("failed to get window");
                return;
            }
            Webview* webview = window->webview();
            if (webview == nullptr) {
                debug_log("failed to find webview");
                return;
            }
            webview->reload();
        });
    });
}

void GtkHostWebview::on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                                         gpointer /*self*/) {
    // A link with a download attribute skips the response decision: cancel here too.
    webkit_download_cancel(download);
}

void GtkHostWebview::on_script_message(WebKitUserContentManager* /*manager*/,
                                       WebKitJavascriptResult* result, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (value == nullptr || jsc_value_is_object(value) == FALSE) {
            return;
        }
        ScriptMessage message;
        message.webview_label = self->m_label;
        message.origin_url = string_property(value, "url").value_or("");
        message.document_origin = string_property(value, "origin").value_or("");
        message.body = string_property(value, "body");
        if (message.body) {
            // The conversion stops at an unpaired surrogate, which UTF-8 cannot carry: a text
            // that came out shorter than the page's is not well-formed and is read as nothing.
            JSCValue* length = jsc_value_object_get_property(value, "length");
            const double units = length != nullptr && jsc_value_is_number(length) != FALSE
                                     ? jsc_value_to_double(length)
                                     : -1;
            if (length != nullptr) {
                g_object_unref(length);
            }
            if (static_cast<double>(utf16_length(*message.body)) != units) {
                message.body_well_formed = false;
                message.body->clear();
            }
        }
        self->m_delegate.on_script_message(message);
    });
}

gboolean GtkHostWebview::on_button(GtkWidget* /*widget*/, GdkEventButton* event, gpointer data) {
    // X11 reports back and forward as buttons 8 and 9.
    if (event->button != 8 && event->button != 9) {
        return FALSE;
    }
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) {
            return; // the synthetic double- and triple-press events repeat a press
        }
        ExtraButtonEvent page;
        page.press = event->type == GDK_BUTTON_PRESS;
        page.button = event->button == 8 ? 3 : 4;
        const std::uint32_t own_bit = event->button == 8 ? 8U : 16U;
        page.buttons = page_buttons(event->state) | (page.press ? own_bit : 0U);
        page.x = event->x;
        page.y = event->y;
        page.click_count = 1;
        page.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
        page.meta = (event->state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
        page.shift = (event->state & GDK_SHIFT_MASK) != 0;
        page.alt = (event->state & GDK_MOD1_MASK) != 0;
        self->evaluate_script(extra_button_script(page));
    });
    // Swallowed: otherwise the page would see a stray left click.
    return TRUE;
}

void GtkHostWebview::report_drag(DragKind kind, std::vector<std::string> paths, double x,
                                 double y) {
    DragEvent event{.window_label = m_window_label,
                    .kind = kind,
                    .paths = std::move(paths),
                    .x = std::trunc(std::max(0.0, x)),
                    .y = std::trunc(std::max(0.0, y))};
    WebviewDelegate& delegate = m_delegate;
    m_host.post([&delegate, event = std::move(event)] { delegate.on_drag(event); });
}

namespace {

// File drags come from other programs; a drag that starts inside the page stays the page's.
bool is_external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) {
        return false;
    }
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        const bool uri_list = g_strcmp0(name, "text/uri-list") == 0;
        g_free(name);
        if (uri_list) {
            return true;
        }
    }
    return false;
}

} // namespace

gboolean GtkHostWebview::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                        guint time, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (!is_external_file_drag(context)) {
            return;
        }
        handled = TRUE;
        // A leave followed by a motion: the drag never left.
        self->cancel_pending_leave();
        self->m_drag_x = x;
        self->m_drag_y = y;
        if (self->m_drag_state == DragState::none) {
            self->m_drag_state = DragState::entering;
            request_dropped_uris(widget, context, time);
        } else if (self->m_drag_state == DragState::inside) {
            self->report_drag(DragKind::over, {}, x, y);
        }
        gdk_drag_status(context, GDK_ACTION_COPY, time);
    });
    return handled;
}

gboolean GtkHostWebview::report_pending_leave(gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        self->m_pending_leave = 0;
        if (self->m_drag_state != DragState::none && self->m_drag_state != DragState::dropping) {
            self->m_drag_state = DragState::none;
            self->report_drag(DragKind::leave, {}, self->m_drag_x, self->m_drag_y);
        }
    });
    return G_SOURCE_REMOVE;
}

void GtkHostWebview::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint /*time*/,
                                   gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (!is_external_file_drag(context) || self->m_drag_state == DragState::none) {
            return;
        }
        g_signal_stop_emission_by_name(widget, "drag-leave");
        // GTK sends a leave right before a drop: report it only if no drop follows.
        if (self->m_pending_leave == 0) {
            self->m_pending_leave = g_idle_add(report_pending_leave, self);
        }
    });
}

gboolean GtkHostWebview::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                      guint time, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (!is_external_file_drag(context)) {
            return;
        }
        handled = TRUE;
        self->cancel_pending_leave();
        self->m_drag_state = DragState::dropping;
        self->m_drag_x = x;
        self->m_drag_y = y;
        request_dropped_uris(widget, context, time);
    });
    return handled;
}

void GtkHostWebview::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint /*x*/,
                                           gint /*y*/, GtkSelectionData* selection, guint /*info*/,
                                           guint time, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (!is_external_file_drag(context) || self->m_drag_state == DragState::none ||
            self->m_drag_state == DragState::inside) {
            return;
        }
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        std::vector<std::string> paths;
        if (gchar** uris = gtk_selection_data_get_uris(selection)) {
            for (gchar** uri = uris; *uri != nullptr; ++uri) {
                if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                    paths.emplace_back(path);
                    g_free(path);
                }
            }
            g_strfreev(uris);
        }
        if (self->m_drag_state == DragState::entering) {
            self->m_drag_state = DragState::inside;
            self->report_drag(DragKind::enter, std::move(paths), self->m_drag_x, self->m_drag_y);
        } else {
            self->m_drag_state = DragState::none;
            self->report_drag(DragKind::drop, std::move(paths), self->m_drag_x, self->m_drag_y);
            gtk_drag_finish(context, TRUE, FALSE, time);
        }
    });
}

gboolean GtkHostWebview::on_show_notification(WebKitWebView* /*view*/,
                                              WebKitNotification* notification, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        // The engine shows it on the desktop; a click on it brings the window forward.
        g_signal_connect_data(
            notification, "clicked", G_CALLBACK(on_notification_clicked),
            new ViewRef{&self->m_host, self->m_window_label},
            [](gpointer view, GClosure* /*closure*/) { delete static_cast<ViewRef*>(view); },
            G_CONNECT_DEFAULT);
    });
    return FALSE;
}

gboolean GtkHostWebview::on_context_menu(WebKitWebView* view, WebKitContextMenu* menu,
                                         GdkEvent* /*event*/, WebKitHitTestResult* hit,
                                         gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        // Where the first dropped item was: the browser item takes its place.
        std::optional<guint> slot;
        for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
            WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
            if (useless_here(webkit_context_menu_item_get_stock_action(item))) {
                slot = slot.value_or(i);
                webkit_context_menu_remove(menu, item);
                continue;
            }
            ++i;
        }
        const char* link = webkit_hit_test_result_context_is_link(hit) != FALSE
                               ? webkit_hit_test_result_get_link_uri(hit)
                               : nullptr;
        if (link != nullptr && self->m_delegate.offers_browser_open(link)) {
            const char* uri = webkit_web_view_get_uri(view);
            GSimpleAction* action = g_simple_action_new("open-link-in-browser", nullptr);
            g_signal_connect_data(
                action, "activate", G_CALLBACK(on_browser_open_chosen),
                new BrowserOpen{.view = {&self->m_host, self->m_window_label},
                                .document_url = uri != nullptr ? uri : "",
                                .link_url = link},
                [](gpointer open, GClosure* /*closure*/) {
                    delete static_cast<BrowserOpen*>(open);
                },
                G_CONNECT_DEFAULT);
            WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(
                G_ACTION(action), "Open Link in Browser", nullptr);
            g_object_unref(action);
            webkit_context_menu_insert(menu, item, slot ? static_cast<gint>(*slot) : 0);
        }
        tidy_separators(menu);
        // Nothing left: no menu rather than an empty one.
        handled = webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
    });
    return handled;
}

} // namespace velta::host::gtk::detail
