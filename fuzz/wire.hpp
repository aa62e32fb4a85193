#pragma once

// Bridge calls written as text, so that seeds can be written by hand and read in a diff:
//
//   POST ipc://localhost/plugin%3Atest%7Cecho      <- method, space, address
//   Content-Type: application/json                  <- headers, "name: value", up to a blank line
//   Skiff-Invoke-Key: fuzz-invoke-key
//
//   {"value":1}                                     <- the body: every byte after the blank line
//
// and, for the message path, a first line "MESSAGE <document URL> <document origin>" followed
// directly by the posted text.

#include "host/webview.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velta::fuzz {

// The invoke key the bridge targets run with; the seeds and dictionaries carry it.
inline constexpr std::string_view invoke_key = "fuzz-invoke-key";

struct WireCall {
    std::optional<host::SchemeRequest> scheme;
    std::optional<host::ScriptMessage> message;
};

inline std::string_view take_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

inline WireCall read_wire_call(std::string_view text, std::string webview_label = "main") {
    WireCall call;
    const std::string_view first = take_line(text);
    const std::size_t space = first.find(' ');
    const std::string_view method = first.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : first.substr(space + 1);
    if (method == "MESSAGE") {
        const std::size_t split = rest.find(' ');
        call.message =
            host::ScriptMessage{.webview_label = std::move(webview_label),
                                .body = std::string(text),
                                .origin_url = std::string(rest.substr(0, split)),
                                .document_origin = split == std::string_view::npos
                                                       ? std::string()
                                                       : std::string(rest.substr(split + 1))};
        return call;
    }
    host::SchemeRequest request;
    request.webview_label = std::move(webview_label);
    request.method = std::string(method);
    request.uri = std::string(rest);
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        if (line.empty()) {
            break;
        }
        const std::size_t colon = line.find(':');
        std::string_view value =
            colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (value.starts_with(' ')) {
            value.remove_prefix(1);
        }
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    request.body = std::string(text);
    call.scheme = std::move(request);
    return call;
}

} // namespace velta::fuzz
