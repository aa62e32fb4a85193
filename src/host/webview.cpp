/*
 * Holds the web view logic that needs no engine: header lookup, the origin string of a first
 * address, and the queue that keeps scripts back until the first commit.
 */
#include "host/webview.hpp"

#include "web/url.hpp"

#include <algorithm>

namespace velta::host {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

} // namespace

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (ascii_iequal(key, name)) {
            // The view points into `headers` and is valid only while that list is unchanged.
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

std::string webview_origin(std::string_view first_url) {
    auto url = web::parse_url(first_url);
    if (!url || url->scheme == "data" || !url->host || url->host->empty()) {
        return "null";
    }
    std::string origin = url->scheme + "://" + *url->host;
    if (url->port) {
        origin += ":" + std::to_string(*url->port);
    }
    return origin;
}

std::optional<std::string> PendingScripts::offer(std::string script) {
    if (m_committed) {
        return script;
    }
    m_queue.push_back(std::move(script));
    return std::nullopt;
}

std::vector<std::string> PendingScripts::commit() {
    // A repeated commit returns nothing, so no queued script is handed out twice.
    if (m_committed) {
        return {};
    }
    m_committed = true;
    return std::exchange(m_queue, {});
}

} // namespace velta::host
