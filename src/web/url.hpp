#pragma once

// WHATWG URL: parsing, serialising, origins, percent-encoding and -decoding.
// All functions are pure and thread-safe. Inputs and outputs are UTF-8.

#include "support/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::web {

// States of the basic URL parser that callers may start from (a "state override").
enum class UrlState {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    hostname,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

struct Origin {
    bool opaque = true;
    std::string scheme; // empty when opaque
    std::string host;   // serialised host, empty when opaque
    std::optional<std::uint16_t> port;

    // "null" for an opaque origin, else scheme "://" host [":" port].
    [[nodiscard]] std::string serialize() const;
    // Same-origin: two opaque origins are never the same (each is unique).
    [[nodiscard]] bool same_origin(const Origin& other) const;
};

struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host; // serialised: domains in ASCII, IPv6 in brackets
    std::optional<std::uint16_t> port;
    bool has_opaque_path = false;
    std::vector<std::string> path; // when !has_opaque_path
    std::string opaque_path;       // when has_opaque_path
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    [[nodiscard]] bool is_special() const;
    [[nodiscard]] bool includes_credentials() const;

    // The URL serializer (exclude_fragment leaves off "#..." when true).
    [[nodiscard]] std::string href(bool exclude_fragment = false) const;
    [[nodiscard]] Origin origin() const;

    // The getters of the URL API, as `new URL(...)` would give them.
    [[nodiscard]] std::string protocol() const; // "https:"
    [[nodiscard]] std::string hostname() const;
    [[nodiscard]] std::string host_and_port() const; // the API's `host`
    [[nodiscard]] std::string port_string() const;
    [[nodiscard]] std::string pathname() const;
    [[nodiscard]] std::string search() const;
    [[nodiscard]] std::string hash() const;
};

// The API URL parser: parses `input` against an optional base URL.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The basic URL parser run with a state override on an existing URL, as the URL API setters
// and URL Pattern canonicalisation use it. Returns false on failure ("return failure");
// `url` may then be partly changed, as the standard allows.
bool parse_url_with_override(std::string_view input, Url& url, UrlState state_override);

// The host parser; returns the serialised host.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// domain to ASCII (UTS #46 through ICU), with be_strict false as the URL parser uses it.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

enum class PercentEncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    application_x_www_form_urlencoded,
};

std::string percent_encode(std::string_view input, PercentEncodeSet set,
                           bool space_as_plus = false);

// Percent-decoding to bytes.
std::string percent_decode(std::string_view input);
// Percent-decoding followed by UTF-8 decode without BOM or fail: invalid sequences become U+FFFD.
std::string percent_decode_utf8_lossy(std::string_view input);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

} // namespace velta::web
