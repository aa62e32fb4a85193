#pragma once

// The URL API's setters, each running the basic URL parser with its state override, as the
// URL Standard defines them. Shared by the conformance test and the setter fuzz target.

#include "web/url.hpp"

#include <string>
#include <string_view>

namespace velta::testing {

inline bool cannot_have_username_password_port(const web::Url& url) {
    return !url.host || url.host->empty() || url.scheme == "file";
}

// Runs the setter named as in the URL API ("href", "protocol", ..., "hash"); false for an
// unknown name.
inline bool apply_setter(web::Url& url, std::string_view setter, std::string_view value) {
    if (setter == "href") {
        if (auto parsed = web::parse_url(value)) {
            url = std::move(*parsed);
        }
    } else if (setter == "protocol") {
        web::parse_url_with_override(std::string(value) + ":", url, web::UrlState::scheme_start);
    } else if (setter == "username" || setter == "password") {
        if (!cannot_have_username_password_port(url)) {
            (setter == "username" ? url.username : url.password) =
                web::percent_encode(value, web::PercentEncodeSet::userinfo);
        }
    } else if (setter == "host" || setter == "hostname") {
        if (!url.has_opaque_path) {
            web::parse_url_with_override(
                value, url, setter == "host" ? web::UrlState::host : web::UrlState::hostname);
        }
    } else if (setter == "port") {
        if (cannot_have_username_password_port(url)) {
            return true;
        }
        if (value.empty()) {
            url.port.reset();
        } else {
            web::parse_url_with_override(value, url, web::UrlState::port);
        }
    } else if (setter == "pathname") {
        if (!url.has_opaque_path) {
            url.path.clear();
            web::parse_url_with_override(value, url, web::UrlState::path_start);
        }
    } else if (setter == "search") {
        if (value.empty()) {
            url.query.reset();
            return true;
        }
        url.query = std::string();
        web::parse_url_with_override(value.starts_with('?') ? value.substr(1) : value, url,
                                     web::UrlState::query);
    } else if (setter == "hash") {
        if (value.empty()) {
            url.fragment.reset();
            return true;
        }
        url.fragment = std::string();
        web::parse_url_with_override(value.starts_with('#') ? value.substr(1) : value, url,
                                     web::UrlState::fragment);
    } else {
        return false;
    }
    return true;
}

} // namespace velta::testing
