// The WebKitGTK web view: its set-up (data store and context, private schemes, preferences,
// initialisation scripts and the message handler bound to the sending document, the view, its
// handlers), what the core asks of it, script messages and extra mouse buttons. Scheme answers,
// navigation and loading, file drops and the context menu have files of their own.

#include "host/gtk/glib_ptr.hpp"
#include "host/gtk/gtk_internal.hpp"
#include "host/gtk/gtk_world_scripts.hpp"
#include "host/mouse_script.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velta::host::gtk::detail {

namespace {

// A string member of a script object as UTF-8, NUL characters included; nullopt when the member
// is not a string.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    const GObjectPtr<JSCValue> member{jsc_value_object_get_property(object, name)};
    if (member == nullptr || jsc_value_is_string(member.get()) == FALSE) {
        return std::nullopt;
    }
    // Unlike jsc_value_to_string, the bytes carry their length.
    const GBytesPtr bytes{jsc_value_to_string_as_bytes(member.get())};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data != nullptr ? data : "", data != nullptr ? size : 0);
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

} // namespace

GtkHostWebview::GtkHostWebview(GtkHost& host, const std::string& window_label,
                               const WebviewSpec& spec, WebviewDelegate& delegate)
    : m_host(host), m_label(spec.label), m_window_label(window_label), m_spec(spec),
      m_delegate(delegate), m_origin(webview_origin(spec.url.value_or(""))),
      m_permissions(spec.own_origins), m_download_rules{spec.own_origins, spec.downloads, {}} {
    make_context(spec);
    register_schemes(spec);
    GObjectPtr<WebKitSettings> settings = make_settings(spec);
    install_scripts(spec);
    make_view(spec, settings.get());
    connect_handlers(spec);
}

void GtkHostWebview::make_context(const WebviewSpec& spec) {
    // The website data store, and a context of this web view's own for its schemes.
    const GObjectPtr<WebKitWebsiteDataManager> manager = make_data_manager(spec);
    if (spec.proxy_url) {
        WebKitNetworkProxySettings* proxy =
            webkit_network_proxy_settings_new(spec.proxy_url->c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    m_context = webkit_web_context_new_with_website_data_manager(manager.get());
    // The content process shows remote pages: keep it sandboxed.
    webkit_web_context_set_sandbox_enabled(m_context, TRUE);
    enable_spell_checking(m_context);
    g_signal_connect(m_context, "download-started", G_CALLBACK(on_download_started), this);
    if (!spec.trusted_certificate_pem.empty()) {
        m_trusted =
            g_tls_certificate_new_from_pem(spec.trusted_certificate_pem.c_str(), -1, nullptr);
    }
    if (m_trusted == nullptr) {
        return;
    }
    // Accepted for every name it carries, so frames and subresources from those hosts load too
    // (the engine reports certificate failures only for main-frame loads).
    GPtrArray* names = nullptr;
    g_object_get(m_trusted, "dns-names", &names, nullptr);
    const GPtrArrayPtr owned_names{names};
    if (names == nullptr) {
        return;
    }
    for (guint i = 0; i < names->len; ++i) {
        auto* bytes = static_cast<GBytes*>(g_ptr_array_index(names, i));
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        const std::string name(data, size);
        webkit_web_context_allow_tls_certificate_for_host(m_context, m_trusted, name.c_str());
    }
}

void GtkHostWebview::register_schemes(const WebviewSpec& spec) {
    // Registered before anything loads. Secure, so an https page may fetch them without a
    // mixed-content block; CORS-enabled, so the answers' access-control headers apply.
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
}

GObjectPtr<WebKitSettings> GtkHostWebview::make_settings(const WebviewSpec& spec) {
    GObjectPtr<WebKitSettings> settings{webkit_settings_new()};
    WebKitSettings* raw = settings.get();
    webkit_settings_set_enable_javascript(raw, spec.javascript_disabled ? FALSE : TRUE);
    webkit_settings_set_enable_tabs_to_links(raw, TRUE);
    webkit_settings_set_enable_developer_extras(raw, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(raw, FALSE);
    if (spec.user_agent) {
        webkit_settings_set_user_agent(raw, spec.user_agent->c_str());
    }
    return settings;
}

void GtkHostWebview::install_scripts(const WebviewSpec& spec) {
    // The message handler and the initialisation scripts, in order.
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
}

void GtkHostWebview::make_view(const WebviewSpec& spec, WebKitSettings* settings) {
    m_view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                "user-content-manager", m_content, "settings", settings, nullptr));
    g_object_ref_sink(m_view);
    if (spec.background_rgba) {
        const GdkRGBA color = gdk_rgba(*spec.background_rgba);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(m_view), &color);
    }
    gtk_widget_set_hexpand(m_view, TRUE);
    gtk_widget_set_vexpand(m_view, TRUE);
}

void GtkHostWebview::connect_handlers(const WebviewSpec& spec) {
    // No title handler: the window title never follows the page's.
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
    load(*m_spec.url);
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
    // Before any document committed there is no history entry to reload (the engine would
    // start a new content process and load nothing): the first load is started again.
    if (m_download_rules.committed_url.empty() && !m_started_url.empty()) {
        load(std::string(m_started_url));
        return;
    }
    webkit_web_view_reload(WEBKIT_WEB_VIEW(m_view));
}
void GtkHostWebview::load(const std::string& url) {
    // Remembered at once: the content process may end before the engine reports the start.
    m_started_url = url;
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
            const GObjectPtr<JSCValue> length{jsc_value_object_get_property(value, "length")};
            const double units = length != nullptr && jsc_value_is_number(length.get()) != FALSE
                                     ? jsc_value_to_double(length.get())
                                     : -1;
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
        if (page.press) {
            gint double_click_ms = 400;
            gint double_click_distance = 5;
            g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_ms,
                         "gtk-double-click-distance", &double_click_distance, nullptr);
            page.click_count =
                self->m_clicks.press(page.button, event->time, event->x_root, event->y_root,
                                     static_cast<std::uint32_t>(std::max(0, double_click_ms)),
                                     static_cast<double>(double_click_distance));
        } else {
            page.click_count = self->m_clicks.release(page.button);
        }
        page.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
        page.meta = (event->state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
        page.shift = (event->state & GDK_SHIFT_MASK) != 0;
        page.alt = (event->state & GDK_MOD1_MASK) != 0;
        self->evaluate_script(extra_button_script(page));
    });
    // Swallowed: otherwise the page would see a stray left click.
    return TRUE;
}

} // namespace velta::host::gtk::detail
