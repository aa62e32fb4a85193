/*
 * Turns a comma-separated list of step names into a set and applies the chosen steps to a WebKit
 * view at the stages of its making. The caller checks ok() first, then calls make_data_manager,
 * set_up_context, fill_content and connect in that order, with the view created between the last
 * two. fill_content registers message handlers and adds the scripts, while connect attaches the
 * matching signals, so both must reach the same handler name from the same steps. A message then
 * runs from the page through the script world to one of three native handlers, which answer by an
 * evaluated script or by the message's reply.
 */
#include "shell_steps.hpp"

#include "bridge/page_scripts.hpp"
#include "bridge/protocol.hpp"
#include "host/gtk/gtk_internal.hpp"
#include "host/gtk/gtk_world_scripts.hpp"
#include "host/webview.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velta::bench {

namespace {

namespace gtk = velta::host::gtk::detail;

// The names the constructor accepts. A new step has to be added here as well as where has() asks
// for it, or the list naming it is refused.
constexpr std::array known{"data",        "spelling", "content",   "scripts", "world",
                           "permissions", "handlers", "transport", "reply",   "answers"};

// Shared by the two reply scripts: replying_world_script dispatches this event and
// answer_receiver_script listens for it.
constexpr const char* answer_event = "velta-bench-answer";

// Adds a script that runs at document start, in the named world or, with a null `world`, in the
// page's main world. The null lists put no limit on the addresses it runs at. The content manager
// keeps its own reference, so ours is dropped at the end.
void add_script(WebKitUserContentManager* content, const std::string& source,
                WebKitUserContentInjectedFrames frames, const char* world) {
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(source.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// The reply variant of the world's forwarding script: the answer comes back as the promise of
// the post and goes to the main world by a DOM event.
std::string replying_world_script() {
    // The post's promise settles with the string that on_world_message_with_reply returns. Script
    // worlds share the DOM but not their JavaScript objects, so that string has to cross to the
    // main world as an event's detail. The fields posted here are the ones world_message_body
    // reads.
    return std::string("(() => {\n"
                       "  const handler = window.webkit.messageHandlers.bench;\n"
                       "  const target = document;\n"
                       "  const dispatch = EventTarget.prototype.dispatchEvent;\n"
                       "  const Event = CustomEvent;\n"
                       "  document.addEventListener('") +
           gtk::message_event +
           "', (event) => {\n"
           "    const body = typeof event.detail === 'string' ? event.detail : null;\n"
           "    handler.postMessage({ url: document.URL, origin: location.origin, body: body,\n"
           "                          length: body === null ? 0 : body.length })\n"
           "      .then((answer) => dispatch.call(target, new Event('" +
           answer_event +
           "', { detail: answer })));\n"
           "  }, true);\n"
           "})();";
}

// Main world: hands an answer that came back through the world to the page.
std::string answer_receiver_script() {
    // Splits the answer at its first colon, so "7:{\"n\":1}" calls __benchAnswer with the number 7
    // and the parsed object. Here the JSON goes through JSON.parse, whereas answer_by_script has
    // the engine parse it as part of a script.
    return std::string("document.addEventListener('") + answer_event +
           "', (event) => {\n"
           "  const text = String(event.detail);\n"
           "  const colon = text.indexOf(':');\n"
           "  window.__benchAnswer(Number(text.slice(0, colon)), JSON.parse(text.slice(colon + "
           "1)));\n"
           "}, true);";
}

// A string member as the gtk host reads it (its bytes, with their length).
std::string member(JSCValue* object, const char* name) {
    // A property that is missing or not a string gives an empty string, so callers can't tell
    // these from an empty text. The property value is a reference of our own and is released on
    // each path.
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string out;
    if (value != nullptr && jsc_value_is_string(value) != FALSE) {
        // Taken as bytes with a length because a C string would end at the first NUL character
        // inside the text.
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // GBytes may hand out a null pointer for empty data, which std::string must not be given.
        out.assign(data != nullptr ? data : "", data != nullptr ? size : 0);
        g_bytes_unref(bytes);
    }
    if (value != nullptr) {
        g_object_unref(value);
    }
    return out;
}

// "ID:JSON" from a world message, read as the gtk host reads its messages.
std::string world_message_body(JSCValue* value) {
    // Returns an empty string for anything but an object with a non-empty `url` and `origin`. The
    // callers need no check of their own: an empty text has no colon and no envelope keys, so the
    // two script-answering handlers send nothing.
    if (value == nullptr || jsc_value_is_object(value) == FALSE) {
        return {};
    }
    const std::string url = member(value, "url");
    const std::string origin = member(value, "origin");
    JSCValue* length = jsc_value_object_get_property(value, "length");
    if (length != nullptr) {
        g_object_unref(length);
    }
    return url.empty() || origin.empty() ? std::string() : member(value, "body");
}

// "7:{\"n\":1}" is run as window.__benchAnswer(7, {"n":1}). The script goes to the main world,
// where the page's function lives, although the message came from the shell's world.
void answer_by_script(WebKitWebView* view, std::string_view message) {
    const auto colon = message.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    std::string script = "window.__benchAnswer(";
    script.append(message.substr(0, colon)).append(", ").append(message.substr(colon + 1));
    script.append(")");
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_world_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                      gpointer view) {
    // The string behind the view lives until this whole call has ended, so the callee may read it
    // but must not keep it.
    answer_by_script(WEBKIT_WEB_VIEW(view),
                     world_message_body(webkit_javascript_result_get_js_value(result)));
}

// The number after `"key":` in an envelope (its first such key), or nullopt.
std::optional<std::uint32_t> envelope_number(std::string_view envelope, std::string_view key) {
    // `key` comes with its quotes and colon, and the digits must follow at once:
    // `"callback":3481572,` gives 3481572, as parsing stops at the comma. A space, a minus sign or
    // a number above 4294967295 gives nullopt.
    const auto at = envelope.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = envelope.substr(at + key.size());
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    return error == std::errc{} ? std::optional(value) : std::nullopt;
}

// A message of the page scripts' transport, answered as the shell answers it: the envelope's
// payload handed back by the shell's own callback script for the document's origin. The
// envelope is taken apart by its known shape (the transport writes its keys in one order)
// rather than read as JSON, which is the shell's native side and not measured here.
void on_transport_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                          gpointer view) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    const std::string envelope = world_message_body(value);
    constexpr std::string_view payload_key = "\"payload\":";
    constexpr std::string_view key_key = ",\"__SKIFF_INVOKE_KEY__\":";
    const auto callback = envelope_number(envelope, "\"callback\":");
    const auto error = envelope_number(envelope, "\"error\":");
    // The first payload key and the last invoke key enclose the payload, so a payload that itself
    // contains the invoke key's text is still taken whole. From
    // `"payload":{"n":1},"__SKIFF_INVOKE_KEY__":"…"` the cut leaves {"n":1}.
    const auto payload = envelope.find(payload_key);
    const auto payload_end = envelope.rfind(key_key);
    // An envelope lacking one of its parts is dropped without an answer. The last test also keeps
    // the length below from wrapping round: the payload key has no comma in it, so an end that
    // isn't before the key can't lie inside it either.
    if (!callback || !error || payload == std::string::npos || payload_end == std::string::npos ||
        payload_end < payload) {
        return;
    }
    const std::size_t start = payload + payload_key.size();
    // `callback` and `error` go along so that the script can address the call they came with; the
    // origin is the one the world script posted with the message.
    const std::string script = bridge::answer_script(
        member(value, "origin"),
        bridge::BridgeAnswer::json_text(envelope.substr(start, payload_end - start)), *callback,
        *error);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

gboolean on_world_message_with_reply(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer /*data*/) {
    const std::string body = world_message_body(value);
    // A JavaScript value belongs to a context, so the answer is made in that of the message.
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), body.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    // TRUE tells WebKit that the reply is dealt with. It is given before returning, so no
    // reference to `reply` has to be kept.
    return TRUE;
}

// The handlers the shell connects, doing nothing: what their connection costs the engine.
void on_asking(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {}
// Unlike its neighbours this one settles something: the request is denied, and TRUE keeps the
// engine's default handling from running.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}
// FALSE means not handled, here and in the handlers below, so the engine goes on with its default
// behaviour and the measured page acts as it would without them.
gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery*, gpointer) {
    return FALSE;
}
void on_initialize_notification_permissions(WebKitWebContext*, gpointer) {}
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                          gpointer) {
    return FALSE;
}
// No view is returned, so a page's window.open opens nothing.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}
void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer) {}
gboolean on_tls_error(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
    return FALSE;
}
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
    return FALSE;
}
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {}
// FALSE lets the click travel on to the web view; TRUE would swallow it and the page would no
// longer react to the mouse.
gboolean on_button(GtkWidget*, GdkEventButton*, gpointer) {
    return FALSE;
}
gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer) {
    return FALSE;
}
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return FALSE;
}
gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) {
    return FALSE;
}
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer) {}
gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) {
    return FALSE;
}
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                           gpointer) {}
void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer) {}

} // namespace

// Used for registering the handler and for the scripts that post to it. connect spells the same
// choice out in its signal names, so a change here needs one there: `reply` wins over `transport`.
const char* ShellSteps::handler_name() const {
    // The transport posts to the shell's handler name; the baseline's own page to `bench`.
    return has("transport") && !has("reply") ? "ipc" : "bench";
}

// "world,reply" is read as "world" and then "reply"; a repeated name counts once. The first
// unknown name stops the reading, with the names before it already stored, so ok() has to be
// checked before the steps are used. Which steps need each other isn't checked: "reply" alone is
// accepted, and without "world" no reply handler is set up.
ShellSteps::ShellSteps(const std::string& list) {
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string name(rest.substr(0, comma));
        // After the last name there is no comma, and the empty rest ends the loop. Adding 1 to
        // npos would wrap to 0 and read the same name for ever.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        bool found = false;
        for (const char* step : known) {
            found = found || name == step;
        }
        if (!found) {
            m_unknown = name;
            return;
        }
        m_steps.insert(name);
    }
}

// The caller owns the returned reference on both paths; release() gives up the one the host's
// function handed over.
WebKitWebsiteDataManager* ShellSteps::make_data_manager() const {
    if (has("data")) {
        return gtk::make_data_manager(host::WebviewSpec{}).release();
    }
    return WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, nullptr));
}

void ShellSteps::set_up_context(WebKitWebContext* context) const {
    if (has("spelling")) {
        gtk::enable_spell_checking(context);
    }
    if (has("handlers")) {
        g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
    }
}

// Has to run before the page is loaded, because scripts injected at document start don't reach a
// document that has already begun. The result is the `world` step itself: false leaves the `bench`
// handler to the caller.
bool ShellSteps::fill_content(WebKitUserContentManager* content) const {
    // In the shell's order: the message handler and its two scripts, the permission words, the
    // page scripts.
    const bool world = has("world");
    if (world) {
        if (has("reply")) {
            // Registered in the shell's world only, so the page's own scripts can't reach this
            // handler directly and depend on the scripts added next.
            webkit_user_content_manager_register_script_message_handler_with_reply(
                content, "bench", gtk::bridge_world);
            add_script(content, replying_world_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                       gtk::bridge_world);
            add_script(content, answer_receiver_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                       nullptr);
        } else {
            // The same name goes to the handler, the forwarding script and the main-world script
            // below; if they differed, the messages would have no receiver.
            webkit_user_content_manager_register_script_message_handler_in_world(
                content, handler_name(), gtk::bridge_world);
            add_script(content, gtk::bridge_world_script(handler_name()),
                       WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, gtk::bridge_world);
        }
        add_script(content, gtk::main_world_handler_script(handler_name()),
                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
    }
    if (has("permissions")) {
        webkit_user_content_manager_register_script_message_handler_in_world(
            content, gtk::asking_handler, gtk::bridge_world);
        // Connected here and not in connect, since on_asking needs no view.
        g_signal_connect(content,
                         ("script-message-received::" + std::string(gtk::asking_handler)).c_str(),
                         G_CALLBACK(on_asking), nullptr);
        add_script(content, gtk::world_asking_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                   gtk::bridge_world);
        add_script(content, gtk::main_world_asking_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                   nullptr);
    }
    if (has("content")) {
        // The script has no text, so what remains is the cost of having a user script at all.
        add_script(content, "", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
    }
    if (has("scripts")) {
        bridge::PageScriptInputs inputs;
        // Any fixed key will do in this program: on_transport_message cuts it off and the `ipc`
        // scheme's handler doesn't look at it.
        inputs.invoke_key = std::string(32, 'k');
        inputs.os_name = "linux";
        inputs.family_scripts = bridge::builtin_family_scripts(inputs.os_name);
        for (const auto& script : bridge::build_init_scripts(inputs)) {
            add_script(content, script.source,
                       script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                              : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                       nullptr);
        }
    }
    if (has("transport")) {
        // Tells the page to make its calls through the page scripts' `invoke`.
        add_script(content, "window.__benchTransport = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                   nullptr);
    }
    return world;
}

// Needs the finished view, which the message handlers receive as their data to answer into. It has
// to come before the page is loaded, or early messages and load signals would be missed.
void ShellSteps::connect(WebKitUserContentManager* content, WebKitWebContext* context,
                         WebKitWebView* view) const {
    // Without `world` the caller connects its own handler for `bench`. The branches follow
    // handler_name and what fill_content registered: each signal's detail must be the registered
    // name, or the handler is never called.
    if (has("world")) {
        if (has("reply")) {
            g_signal_connect(content, "script-message-with-reply-received::bench",
                             G_CALLBACK(on_world_message_with_reply), view);
        } else if (has("transport")) {
            g_signal_connect(content, "script-message-received::ipc",
                             G_CALLBACK(on_transport_message), view);
        } else {
            g_signal_connect(content, "script-message-received::bench",
                             G_CALLBACK(on_world_message), view);
        }
    }
    if (has("permissions")) {
        g_signal_connect(context, "initialize-notification-permissions",
                         G_CALLBACK(on_initialize_notification_permissions), nullptr);
        g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
        g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state),
                         nullptr);
        // The `handlers` step connects this signal too, so with both steps on the empty handler
        // runs twice when a web process ends.
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
    }
    // Everything below belongs to `handlers` alone; signals of another step must go above this
    // return.
    if (!has("handlers")) {
        return;
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
    // Press and release share one handler because their signals have the same signature.
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

void ShellSteps::set_shell_answer_headers(WebKitURISchemeResponse* response,
                                          const char* content_type, gsize size) {
    // A prefix test, so "application/json; charset=utf-8" counts as JSON too. `content_type` must
    // not be null; the scheme's handler sees to that by falling back to
    // "application/octet-stream".
    const bool json = std::string_view(content_type).starts_with("application/json");
    // The answer built here only serves to get the headers for its kind: its body, "null" or
    // nothing, is dropped. That is why the real body's size is passed on separately below.
    const host::SchemeResponse shaped = bridge::scheme_response(
        json ? bridge::BridgeAnswer::json_text("null") : bridge::BridgeAnswer::raw(""));
    gtk::set_answer_headers(response, shaped.headers, size);
}

} // namespace velta::bench
