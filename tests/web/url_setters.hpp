#pragma once

// The URL API's setters, each running the basic URL parser with its state override, as the
// URL Standard defines them. Shared by the conformance test and the setter fuzz target.

#include "web/url.hpp"

#include <string>
#include <string_view>

namespace velta::web::testing {

inline bool cannot_have_username_password_port(const Url& url) {
    return !url.host || url.host->empty() || url.scheme == "file";
}

// Runs the setter named as in the URL API ("href", "protocol", ..., "hash"); false for an
// unknown name.
inline bool apply_setter(Url& url, std::string_view setter, std::string_view value) {
    if (setter == "href") {
        if (auto parsed = parse_url(value)) {
            url = std::move(*parsed);
        }
    } else if (setter == "protocol") {
        parse_url_with_override(std::string(value) + ":", url, UrlState::scheme_start);
    } else if (setter == "username" || setter == "password") {
        if (!cannot_have_username_password_port(url)) {
            (setter == "username" ? url.username : url.password) =
                percent_encode(value, PercentEncodeSet::userinfo);
        }
    } else if (setter == "host" || setter == "hostname") {
        if (!url.has_opaque_path) {
            parse_url_with_override(value, url,
                                    setter == "host" ? UrlState::host : UrlState::hostname);
        }
    } else if (setter == "port") {
        if (cannot_have_username_password_port(url)) {
            return;
        }
        if (value.empty()) {
            url.port.reset();
        } else {
            parse_url_with_override(value, url, UrlState::port);
        }
    } else if (setter == "pathname") {
        if (!url.has_opaque_path) {
            url.path.clear();
            parse_url_with_override(value, url, UrlState::path_start);
        }
    } else if (setter == "search") {
        if (value.empty()) {
            url.query.reset();
            return;
        }
        url.query = std::string();
        parse_url_with_override(value.starts_with('?') ? value.substr(1) : value, url,
                                UrlState::query);
    } else if (setter == "hash") {
        if (value.empty()) {
            url.fragment.reset();
            return;
        }
        url.fragment = std::string();
        parse_url_with_override(value.starts_with('#') ? value.substr(1) : value, url,
                                UrlState::fragment);
    } else {
        return false;
    }
    return true;
}

} // namespace velta::web::testing
