#include "assets/local_scheme.hpp"

#include "web/sniff.hpp"
#include "web/url.hpp"

#include <array>
#include <optional>
#include <utility>

namespace velta::assets {

namespace {

constexpr std::string_view local_origin = "skiff://localhost";
constexpr std::string_view fallback_page = "index.html";

struct ResolvedPage {
    std::string bytes;
    std::string key;
};

// Reads bytes as UTF-8 with invalid sequences replaced by U+FFFD. The toolkit offers that
// replacement only behind percent-decoding, so every "%" is escaped first and percent-decoding
// gives back exactly the original bytes before the UTF-8 pass.
std::string to_valid_utf8(std::string_view bytes) {
    std::string escaped;
    escaped.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == '%') {
            escaped += "%25";
        } else {
            escaped.push_back(c);
        }
    }
    return web::percent_decode_utf8_lossy(escaped);
}

// The request address up to its query or fragment, minus "skiff://localhost". Any other host,
// or the bare origin, gives the empty path (and so the page).
std::string_view request_path(std::string_view uri) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    if (uri.size() > local_origin.size() && uri.starts_with(local_origin)) {
        return uri.substr(local_origin.size());
    }
    return {};
}

// The table key candidates for a request path: the decoded path after its trailing and
// leading "/" are taken off ("index.html" for the root).
std::string normalise_path(std::string_view raw) {
    if (raw.ends_with('/')) {
        raw.remove_suffix(1);
    }
    std::string path = web::percent_decode_utf8_lossy(raw);
    if (path.empty()) {
        return std::string(fallback_page);
    }
    if (path.starts_with('/')) {
        path.erase(0, 1);
    }
    return path;
}

std::optional<ResolvedPage> resolve(const config::LocalPages& pages, const std::string& path) {
    const std::array<std::string, 4> keys = {path, path + ".html", path + "/index.html",
                                             std::string(fallback_page)};
    for (const auto& key : keys) {
        if (auto bytes = pages.lookup(key)) {
            return ResolvedPage{std::move(*bytes), key};
        }
    }
    return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return "text/html";
    }
    const auto extension = path.substr(dot + 1);
    struct Row {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Row table[] = {
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    for (const auto& row : table) {
        if (row.extension == extension) {
            return row.type;
        }
    }
    return "text/html";
}

// The content decides before the name does, except for SVG: an SVG file that opens with a
// comment carries the "<!--" signature, and must still reach the engine as an image.
std::string_view content_type(std::string_view path, std::string_view bytes) {
    if (!path.ends_with(".svg") && web::sniff_html(bytes)) {
        return "text/html";
    }
    return type_by_extension(path);
}

} // namespace

host::SchemeResponse serve_local_request(const config::LocalPages& pages,
                                         std::string_view request_uri,
                                         std::string_view webview_origin) {
    host::SchemeResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(webview_origin));
    const std::string path = normalise_path(request_path(request_uri));
    auto page = resolve(pages, path);
    if (!page) {
        response.status = 500;
        response.headers.emplace_back("Content-Type", "text/plain");
        response.body = "asset not found: " + path;
        return response;
    }
    if (page->key.ends_with(".html")) {
        page->bytes = to_valid_utf8(page->bytes);
    }
    response.headers.emplace_back("Content-Type", std::string(content_type(path, page->bytes)));
    response.body = std::move(page->bytes);
    return response;
}

host::SchemeHandler make_local_scheme_handler(std::shared_ptr<const config::LocalPages> pages,
                                              std::string webview_origin, TaskPool& pool) {
    return [pages = std::move(pages), origin = std::move(webview_origin),
            &pool](const host::SchemeRequest& request,
                   const std::shared_ptr<host::SchemeResponder>& responder) {
        // Decompressing a page takes a while; the loop goes on meanwhile. The responder hands
        // the answer back to the main thread. A pool that is shutting down drops the task, and
        // with it the responder, unanswered.
        pool.submit([pages, origin, uri = request.uri, responder] {
            responder->respond(serve_local_request(*pages, uri, origin));
        });
    };
}

} // namespace velta::assets
