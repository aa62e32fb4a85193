// Notifications and clipboard reads for the application's own documents only, frames included.

#include "host/gtk/gtk_permissions.hpp"

#include "host/gtk/gtk_internal.hpp"
#include "host/gtk/gtk_world_scripts.hpp"

#include <algorithm>
#include <string>

namespace velta::host::gtk::detail {

namespace {

// A string member of a script object; empty when it is missing or not a string.
std::string string_member(JSCValue* object, const char* name) {
    std::string out;
    const GObjectPtr<JSCValue> member{jsc_value_object_get_property(object, name)};
    if (member == nullptr) {
        return out;
    }
    if (jsc_value_is_string(member.get()) != FALSE) {
        const GCharPtr text{jsc_value_to_string(member.get())};
        out = text != nullptr ? text.get() : "";
    }
    return out;
}

// The engine's text for the origin of `uri` ("scheme://host[:port]"); empty when it has none.
std::string origin_text(const char* uri) {
    std::string out;
    if (uri == nullptr) {
        return out;
    }
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    if (origin == nullptr) {
        return out;
    }
    // An opaque origin has no text.
    if (const GCharPtr text{webkit_security_origin_to_string(origin)}) {
        out = text.get();
    }
    webkit_security_origin_unref(origin);
    return out;
}

} // namespace

PermissionGate::PermissionGate(const std::vector<std::string>& own_origins)
    : m_own_addresses(own_origins) {
    for (const std::string& own : own_origins) {
        if (std::string text = origin_text(own.c_str()); !text.empty()) {
            m_own.push_back(std::move(text));
        }
    }
}

PermissionGate::~PermissionGate() {
    detach();
}

void PermissionGate::install(WebKitUserContentManager* content, const char* world) {
    m_content = content;
    webkit_user_content_manager_register_script_message_handler_in_world(content, asking_handler,
                                                                         world);
    g_signal_connect(content, ("script-message-received::" + std::string(asking_handler)).c_str(),
                     G_CALLBACK(on_asking), this);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        world_asking_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);
    WebKitUserScript* wrappers = webkit_user_script_new(
        main_world_asking_script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, wrappers);
    webkit_user_script_unref(wrappers);
}

void PermissionGate::attach(WebKitWebContext* context, WebKitWebView* view) {
    m_context = context;
    m_view = view;
    g_signal_connect(context, "initialize-notification-permissions",
                     G_CALLBACK(on_initialize_notification_permissions), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
}

void PermissionGate::detach() {
    for (gpointer instance : {static_cast<gpointer>(m_content), static_cast<gpointer>(m_context),
                              static_cast<gpointer>(m_view)}) {
        if (instance != nullptr) {
            g_signal_handlers_disconnect_by_data(instance, this);
        }
    }
    m_content = nullptr;
    m_context = nullptr;
    m_view = nullptr;
    m_asking.reset();
}

bool PermissionGate::asker_is_own(Ask ask) const {
    return m_asking && m_asking->ask == ask &&
           std::find(m_own.begin(), m_own.end(), m_asking->origin) != m_own.end();
}

void PermissionGate::on_asking(WebKitUserContentManager* /*manager*/,
                               WebKitJavascriptResult* result, gpointer data) {
    guarded([&] {
        auto* self = static_cast<PermissionGate*>(data);
        self->m_asking.reset();
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (value == nullptr || jsc_value_is_object(value) == FALSE) {
            return;
        }
        const std::string ask = string_member(value, "ask");
        std::optional<Ask> kind;
        if (ask == "clipboard") {
            kind = Ask::clipboard;
        } else if (ask == "notifications") {
            kind = Ask::notifications;
        } else if (ask == "query") {
            kind = Ask::query;
        }
        if (kind) {
            self->m_asking = Asking{.ask = *kind, .origin = string_member(value, "origin")};
        }
    });
}

void PermissionGate::on_process_terminated(WebKitWebView* /*view*/,
                                           WebKitWebProcessTerminationReason /*reason*/,
                                           gpointer data) {
    // A document that ended inside its call never says that it has asked.
    static_cast<PermissionGate*>(data)->m_asking.reset();
}

gboolean PermissionGate::on_permission_request(WebKitWebView* /*view*/,
                                               WebKitPermissionRequest* request, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        const auto* self = static_cast<const PermissionGate*>(data);
        std::optional<Ask> ask;
        if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
            ask = Ask::clipboard;
        } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
            // The engine asks even for an origin granted up front.
            ask = Ask::notifications;
        }
        if (ask) {
            // The application's own documents may notify and read what another application
            // copied; nobody is asked.
            if (self->asker_is_own(*ask)) {
                webkit_permission_request_allow(request);
            } else {
                webkit_permission_request_deny(request);
            }
            handled = TRUE;
        } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) ||
                   WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                   WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
            // Location, camera and microphone are never given, and nobody is asked.
            webkit_permission_request_deny(request);
            handled = TRUE;
        }
    });
    return handled;
}

gboolean PermissionGate::on_query_permission_state(WebKitWebView* /*view*/,
                                                   WebKitPermissionStateQuery* query,
                                                   gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        const auto* self = static_cast<const PermissionGate*>(data);
        const std::string name = webkit_permission_state_query_get_name(query);
        // What a request would get, told to a page that asks before it requests. The query's
        // own origin is the top document's, whichever document asks: the document's word
        // decides.
        if (name == "notifications") {
            webkit_permission_state_query_finish(query, self->asker_is_own(Ask::query)
                                                            ? WEBKIT_PERMISSION_STATE_GRANTED
                                                            : WEBKIT_PERMISSION_STATE_DENIED);
            handled = TRUE;
        } else if (name == "geolocation" || name == "camera" || name == "microphone") {
            webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
            handled = TRUE;
        }
    });
    return handled;
}

void PermissionGate::on_initialize_notification_permissions(WebKitWebContext* context,
                                                            gpointer data) {
    guarded([&] {
        const auto* self = static_cast<const PermissionGate*>(data);
        // Granted up front, so the application's documents find the permission already given
        // before they ask (Notification.permission); a request is still decided above.
        GList* allowed = nullptr;
        for (const std::string& own : self->m_own_addresses) {
            if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(own.c_str())) {
                allowed = g_list_prepend(allowed, origin);
            }
        }
        webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
        g_list_free_full(allowed, [](gpointer origin) {
            webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(origin));
        });
    });
}

} // namespace velta::host::gtk::detail
