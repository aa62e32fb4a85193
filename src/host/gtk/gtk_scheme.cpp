// Answers to the private schemes' requests: the request handed to the scheme's handler, and
// its answer handed back to the engine on the main thread, whichever thread gives it.

#include "host/gtk/gtk_internal.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velta::host::gtk::detail {

namespace {

// A header name in lower case, NUL-terminated for libsoup. Names that fit (all the bridge's do)
// are written into the caller's buffer; longer ones into `spill`.
const char* lower_name(std::string_view name, std::array<char, 64>& buffer, std::string& spill) {
    char* out = buffer.data();
    if (name.size() >= buffer.size()) {
        spill.assign(name);
        out = spill.data();
    }
    std::transform(name.begin(), name.end(), out, [](char c) { return g_ascii_tolower(c); });
    out[name.size()] = '\0';
    return out;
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
    const GBytesPtr bytes{g_bytes_new_with_free_func(
        body->data(), size, [](gpointer owned) { delete static_cast<std::string*>(owned); }, body)};
    const GObjectPtr<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes.get())};
    const GObjectPtr<WebKitURISchemeResponse> owned{
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size))};
    webkit_uri_scheme_response_set_status(owned.get(), static_cast<guint>(response.status),
                                          nullptr);
    set_answer_headers(owned.get(), response.headers, size);
    webkit_uri_scheme_request_finish_with_response(request, owned.get());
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

} // namespace

void set_answer_headers(WebKitURISchemeResponse* response, const HeaderList& headers, gsize size) {
    SoupMessageHeaders* native = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::array<char, 64> buffer{};
    std::string spill;
    for (const auto& [name, value] : headers) {
        const char* lower = lower_name(name, buffer, spill);
        const std::string_view lowered(lower);
        if (lowered == "content-type") {
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
        if (lowered != "content-length") {
            soup_message_headers_append(native, lower, value.c_str());
        }
    }
    // Any content-length in the list was left out above: the body's own size is the one.
    soup_message_headers_append(native, "content-length", std::to_string(size).c_str());
    webkit_uri_scheme_response_set_http_headers(response, native); // takes the headers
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
            // A bridge call carries about ten headers: one allocation for the list.
            out.headers.reserve(16);
            SoupMessageHeadersIter iter;
            soup_message_headers_iter_init(&iter, headers);
            const char* name = nullptr;
            const char* value = nullptr;
            while (soup_message_headers_iter_next(&iter, &name, &value) != FALSE) {
                out.headers.emplace_back(name, value);
            }
        }
        if (const GObjectPtr<GInputStream> body{webkit_uri_scheme_request_get_http_body(request)}) {
            out.body = read_stream(body.get());
        }
        slot->handler(std::move(out), std::make_shared<GtkSchemeResponder>(self->m_host, request));
    });
}

} // namespace velta::host::gtk::detail
