#pragma once

// WHATWG URL Pattern: construction from a constructor string or an init record, canonicalised
// per component, compiled to regular expressions with linear-time matching, test and exec.

#include "support/error.hpp"
#include "web/url.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::web {

// URLPatternInit: each present member sets that component.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

struct UrlPatternComponentResult {
    std::string input;
    // Group name to value; an unmatched optional group is absent (JS undefined).
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
    std::vector<std::string> inputs; // the inputs as given (a string, or the init's description)
    UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
public:
    UrlPattern(UrlPattern&&) noexcept;
    UrlPattern& operator=(UrlPattern&&) noexcept;
    ~UrlPattern();

    // new URLPattern(input, baseURL?, options?) with a constructor string.
    static Result<UrlPattern> create(std::string_view input,
                                     std::optional<std::string_view> base_url = std::nullopt,
                                     UrlPatternOptions options = {});
    // new URLPattern(init, options?).
    static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

    // The component patterns as the API's getters give them.
    [[nodiscard]] const std::string& protocol() const;
    [[nodiscard]] const std::string& username() const;
    [[nodiscard]] const std::string& password() const;
    [[nodiscard]] const std::string& hostname() const;
    [[nodiscard]] const std::string& port() const;
    [[nodiscard]] const std::string& pathname() const;
    [[nodiscard]] const std::string& search() const;
    [[nodiscard]] const std::string& hash() const;
    [[nodiscard]] bool has_regexp_groups() const;

    // test()/exec() with a URL string and optional base; a string that does not parse is no match.
    [[nodiscard]] bool test(std::string_view input,
                            std::optional<std::string_view> base_url = std::nullopt) const;
    [[nodiscard]] bool test(const UrlPatternInit& input) const;
    // A parsed URL, as the grant check matches it (no re-parse).
    [[nodiscard]] bool test(const Url& url) const;

    [[nodiscard]] std::optional<UrlPatternResult>
    exec(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    [[nodiscard]] std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

    struct Impl;

private:
    explicit UrlPattern(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace velta::web
