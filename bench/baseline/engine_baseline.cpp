// The engine's own limits, measured with nothing of the shell in the way: a GTK window holding
// one WebKit web view, set up as the gtk host sets up its views (a context of its own, the same
// proxy and accepted certificate, the sandbox on, the private scheme secure and CORS-enabled).
//
// Built twice from this file:
//   velta-bench-engine: an `ipc` scheme whose handler answers inside its own call (a POST gets
//     its body back, an OPTIONS the preflight headers, a GET of /blob/N N bytes) and a script
//     message handler `bench` that answers "ID:JSON" by evaluating __benchAnswer(ID, JSON);
//   velta-bench-bare (VELTA_BENCH_BARE): neither; the bare view the shell's start-up and
//     memory are compared with.
//
// Usage: velta-bench-engine URL PROXY-URL CERT-PEM-FILE [STEP,STEP,...]
// The steps add what the shell's web view has, one thing at a time (shell_steps.hpp).

#ifndef VELTA_BENCH_BARE
#include "shell_steps.hpp"
#endif

#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace {

#ifndef VELTA_BENCH_BARE

// Collects the stream until it ends. The GIO call fills the whole buffer unless the stream ends
// first, so a short count means the end: a body of 100000 bytes takes a full round of 65536 and a
// short one of 34464. On a read error the loop stops and what earlier rounds gathered is returned,
// so the caller can't tell a cut body from a whole one.
std::string read_all(GInputStream* stream) {
    std::string out;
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

// Whether answers carry the header the shell's transport reads (the `transport` step), and
// whether they carry the shell's own headers (the `answers` step).
bool g_transport_answers = false;
// Both flags are set once in main, before the page loads, and only read afterwards. When both are
// on, this one decides: answer() then leaves all headers to the shell's writer.
bool g_shell_answers = false;

// Finishes the request with status 200 and `bytes` as its body. The stream takes its own reference
// to `bytes`, so the caller still drops the one it holds.
void answer(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    if (g_shell_answers) {
        velta::bench::ShellSteps::set_shell_answer_headers(response, content_type,
                                                           g_bytes_get_size(bytes));
    } else {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        webkit_uri_scheme_response_set_content_type(response, content_type);
        // The page's origin is never that of the `ipc` scheme, so without these headers the engine
        // would keep the answer and its headers from the page's script.
        soup_message_headers_append(headers, "access-control-allow-origin", "*");
        soup_message_headers_append(headers, "access-control-allow-headers", "*");
        soup_message_headers_append(headers, "access-control-expose-headers", "*");
        soup_message_headers_append(headers, "content-type", content_type);
        if (g_transport_answers) {
            soup_message_headers_append(headers, "skiff-response", "ok");
        }
        // The response takes over `headers`, which is why they are not released here.
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Answers each request before returning, so the page's timing holds no wait for another thread or
// a later turn of the main loop.
void on_ipc(WebKitURISchemeRequest* request, gpointer /*data*/) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view verb = method != nullptr ? method : "GET";
    if (verb == "POST") {
        std::string body;
        if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
            body = read_all(stream);
            g_object_unref(stream);
        }
        const char* type = nullptr;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            type = soup_message_headers_get_one(headers, "Content-Type");
        }
        const std::string content_type = type != nullptr ? type : "application/octet-stream";
        // The size is taken before the move below, after which `body` no longer has a dependable
        // length.
        const gsize size = body.size();
        // The string moves to the heap so that its bytes can be served without another copy.
        // GBytes points into it and deletes it through the free function once the last reference
        // is gone, which may be after this handler has returned.
        auto* owned = new std::string(std::move(body));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), size, [](gpointer text) { delete static_cast<std::string*>(text); },
            owned);
        answer(request, bytes, content_type.c_str());
        g_bytes_unref(bytes);
        return;
    }
    if (verb == "GET") {
        // /blob/N: N bytes, the bulk the page pulls when it measures the scheme's throughput.
        const char* path = webkit_uri_scheme_request_get_path(request);
        const char* last = path != nullptr ? std::strrchr(path, '/') : nullptr;
        // For "/blob/1024" the last slash leaves "1024", hence 1024 zero bytes. A path without a
        // slash, or without digits after the last one, gives an empty body.
        const gsize size = last != nullptr ? g_ascii_strtoull(last + 1, nullptr, 10) : 0;
        GBytes* bytes = g_bytes_new_take(g_malloc0(size), size);
        answer(request, bytes, "application/octet-stream");
        g_bytes_unref(bytes);
        return;
    }
    // Every other verb ends here. For an OPTIONS preflight the body doesn't matter: the
    // access-control headers that answer() adds let the real request follow.
    GBytes* empty = g_bytes_new_static("", 0);
    answer(request, empty, "text/plain");
    g_bytes_unref(empty);
}

// Answers one page message by running a script in the page. "7:{\"n\":1}" becomes
// window.__benchAnswer(7, {"n":1}): the JSON is pasted in as a script literal, so the page gets a
// value and not a text. Messages that aren't strings, or have no colon, get no answer.
void on_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                gpointer view) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || jsc_value_is_string(value) == FALSE) {
        return;
    }
    gchar* text = jsc_value_to_string(value);
    const std::string_view message(text);
    // The first colon is the separator, since the JSON after it may hold colons of its own.
    const auto colon = message.find(':');
    if (colon != std::string_view::npos) {
        std::string script = "window.__benchAnswer(";
        script.append(message.substr(0, colon)).append(", ").append(message.substr(colon + 1));
        script.append(")");
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    // `message` is only a view of this text, so it is freed after the last use of the view.
    g_free(text);
}

#endif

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL PROXY-URL CERT-PEM-FILE [STEP,STEP,...]\n", argv[0]);
        return 2;
    }
    const char* url = argv[1];
    const char* proxy_url = argv[2];
    const char* cert_path = argv[3];
#ifndef VELTA_BENCH_BARE
    // The steps are checked before GTK starts, so a misspelt one ends the run with status 2 and no
    // window.
    const velta::bench::ShellSteps steps(argc == 5 ? argv[4] : "");
    if (!steps.ok()) {
        std::fprintf(stderr, "unknown step: %s\n", steps.unknown().c_str());
        return 2;
    }
    g_transport_answers = steps.has("transport");
    g_shell_answers = steps.has("answers");
#endif
    // May take GTK's own options out of argv, so the arguments are counted and picked up before
    // this call.
    gtk_init(&argc, &argv);

#ifndef VELTA_BENCH_BARE
    WebKitWebsiteDataManager* manager = steps.make_data_manager();
#else
    WebKitWebsiteDataManager* manager =
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, nullptr));
#endif
    // The null list names no hosts to ignore, so none is exempted from the proxy.
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxy_url, nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager,
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    // The context keeps its own reference to the data manager, so ours can go right after.
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // Has to come before the context starts its first web process; WebKit doesn't allow the
    // sandbox to be switched later.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
#ifndef VELTA_BENCH_BARE
    steps.set_up_context(context);
#endif

    GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_path, nullptr);
    if (cert == nullptr) {
        std::fprintf(stderr, "cannot read the certificate %s\n", cert_path);
        return 2;
    }
    // The exception covers this certificate on the host of URL only; other hosts still go through
    // the normal TLS checks.
    webkit_web_context_allow_tls_certificate_for_host(context, cert, host_of(url).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
#ifndef VELTA_BENCH_BARE
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Without this an https page's calls to `ipc` would count as mixed content.
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    const bool in_world = steps.fill_content(content);
    // The handler is registered once, here or by fill_content, and the same flag decides below who
    // connects its signal.
    if (!in_world) {
        webkit_user_content_manager_register_script_message_handler(content, "bench");
    }
#endif

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_tabs_to_links(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    // The context and the content manager can only be given while the view is constructed, hence
    // g_object_new with properties.
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
#ifndef VELTA_BENCH_BARE
    if (!in_world) {
        // Connected after the handler is registered, yet no message can be lost, because the page
        // is loaded only further down.
        g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), view);
    }
    steps.connect(content, context, WEBKIT_WEB_VIEW(view));
#endif

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "VELTA");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // Closing the window ends gtk_main, and the references below are then released.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);

    // Loaded last, once the scheme, scripts and signal handlers are in place, so that the page's
    // first call already finds them.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_main();

    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(cert);
    return 0;
}
