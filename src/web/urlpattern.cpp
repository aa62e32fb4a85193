// URLPattern: creation from a constructor string or an init record, and matching (test/exec)
// against URLs, URL strings and init records.

#include "web/urlpattern.hpp"

#include "web/urlpattern_internal.hpp"

#include <array>

namespace velta::web {

using namespace urlpattern;

namespace {

// Compiles eight URL component patterns into regular expressions and runs URLs against them.
// create() fills missing components with a wildcard, then compile_component() turns each one into
// a Component stored in Impl::components. test() and exec() reduce their argument to an Inputs
// array and hand it to Impl::matches() or Impl::match(). The index order protocol, username,
// password, hostname, port, pathname, search, hash is shared by the components, the Inputs array
// and the result slots, so a change to one has to be made in all of them.
struct Component {
    std::string pattern_string;
    ComponentRegex regex;
    std::vector<std::string> names;
    bool has_regexp_groups = false;
};

// Parses the pattern into parts, generates a regular expression from them and compiles it. A
// failure in parsing or compiling is passed on unchanged, so no half-built Component leaves here.
Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                    const Options& options) {
    auto parts = parse_pattern_string(input, options, encode);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    auto generated = generate_regex_and_names(*parts, options);
    auto regex = ComponentRegex::compile(generated.regex, options.ignore_case);
    if (!regex) {
        return std::unexpected(regex.error());
    }
    bool has_regexp_groups = false;
    for (const Part& part : *parts) {
        has_regexp_groups = has_regexp_groups || part.type == PartType::regexp;
    }
    // The stored pattern string is generated from the parts, not copied from the input, so a
    // getter can return a different spelling from the one the caller wrote.
    return Component{generate_pattern_string(*parts, options), std::move(*regex),
                     std::move(generated.names), has_regexp_groups};
}

// One hit is enough, because the protocol is itself a pattern: "http{s}?" matches "http" and
// "https" and so counts as special, and so does a bare "*".
bool matches_special_scheme(const ComponentRegex& regex) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (regex.matches(scheme)) {
            return true;
        }
    }
    return false;
}

// Builds the text that exec() reports as its input when it was given a record. Absent members are
// left out, so a protocol of "https" and a port of "80" give {protocol: "https", port: "80"}.
std::string describe_init(const UrlPatternInit& init) {
    std::string out = "{";
    auto add = [&](std::string_view key, const std::optional<std::string>& value) {
        if (!value) {
            return;
        }
        // The opening brace makes the size 1, so anything longer means a member was already
        // written and a separator is due.
        if (out.size() > 1) {
            out += ", ";
        }
        out += std::string(key) + ": \"" + *value + "\"";
    };
    add("protocol", init.protocol);
    add("username", init.username);
    add("password", init.password);
    add("hostname", init.hostname);
    add("port", init.port);
    add("pathname", init.pathname);
    add("search", init.search);
    add("hash", init.hash);
    add("baseURL", init.base_url);
    return out + "}";
}

// The eight component strings a match runs over.
using Inputs = std::array<std::string, 8>;

// Absent host, port, query and fragment become empty strings, because each regex needs a string to
// run on. A component pattern of "" therefore matches a URL that lacks that component.
Inputs inputs_from_url(const Url& url) {
    return {url.scheme,
            url.username,
            url.password,
            url.host.value_or(""),
            url.port ? std::to_string(*url.port) : std::string(),
            serialize_path(url),
            url.query.value_or(""),
            url.fragment.value_or("")};
}

} // namespace

struct UrlPattern::Impl {
    // protocol, username, password, hostname, port, pathname, search, hash
    std::array<std::optional<Component>, 8> components;

    // Dereferences without a check. create() fills all eight slots before it hands the Impl to a
    // UrlPattern, and returns an error otherwise.
    [[nodiscard]] const Component& at(std::size_t i) const { return *components[i]; }

    // Runs in two passes: the first collects captures and gives up at the first component that
    // fails, the second builds the result only once all eight have matched.
    [[nodiscard]] std::optional<UrlPatternResult> match(const Inputs& inputs,
                                                        std::vector<std::string> given) const {
        std::array<std::vector<std::optional<std::string>>, 8> captures;
        for (std::size_t i = 0; i < 8; ++i) {
            auto result = at(i).regex.exec(inputs[i]);
            if (!result) {
                return std::nullopt;
            }
            captures[i] = std::move(*result);
        }
        UrlPatternResult out;
        out.inputs = std::move(given);
        std::array<UrlPatternComponentResult*, 8> slots{&out.protocol, &out.username, &out.password,
                                                        &out.hostname, &out.port,     &out.pathname,
                                                        &out.search,   &out.hash};
        for (std::size_t i = 0; i < 8; ++i) {
            slots[i]->input = inputs[i];
            const auto& names = at(i).names;
            // Names and captures are paired by position: group g of the regex belongs to names[g].
            // A group that took no part in the match keeps its name and gets an empty optional.
            for (std::size_t g = 0; g < names.size(); ++g) {
                std::optional<std::string> value;
                if (g < captures[i].size()) {
                    value = captures[i][g];
                }
                slots[i]->groups.emplace_back(names[g], std::move(value));
            }
        }
        return out;
    }

    // The yes-or-no form of match(): no captures are kept, and the first failing component ends
    // the loop.
    [[nodiscard]] bool matches(const Inputs& inputs) const {
        for (std::size_t i = 0; i < 8; ++i) {
            if (!at(i).regex.matches(inputs[i])) {
                return false;
            }
        }
        return true;
    }
};

UrlPattern::UrlPattern(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// The move operations and the destructor are defaulted here because Impl is an incomplete type in
// the header, and unique_ptr needs the full type to delete it. A moved-from pattern holds a null
// m_impl, so it may only be assigned to or destroyed.
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPattern> UrlPattern::create(std::string_view input,
                                      std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
    auto init = parse_constructor_string(input);
    if (!init) {
        return std::unexpected(init.error());
    }
    // A string such as "/foo" yields no protocol, and only a base URL can supply one. The record
    // overload has no such rule: there a missing protocol becomes "*".
    if (!base_url && !init->protocol) {
        return fail("URL pattern: a relative pattern string needs a base URL");
    }
    if (base_url) {
        init->base_url = std::string(*base_url);
    }
    return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
    // Empty defaults keep "not given" distinct from "given as empty": what neither the record nor
    // its base URL sets stays absent and becomes "*" below, while an explicit "" stays "" and
    // matches only an empty component.
    auto processed = process_init(init, InitType::pattern, UrlPatternInit{});
    if (!processed) {
        return std::unexpected(processed.error());
    }
    UrlPatternInit& p = *processed;
    for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                         &p.search, &p.hash}) {
        if (!*member) {
            *member = "*";
        }
    }
    if (is_special_scheme(*p.protocol)) {
        if (const auto port = default_port(*p.protocol); port && *p.port == std::to_string(*port)) {
            p.port = "";
        }
    }

    auto impl = std::make_unique<Impl>();
    auto set = [&](std::size_t index, const std::string& input, const EncodingCallback& encode,
                   const Options& component_options) -> Result<void> {
        auto component = compile_component(input, encode, component_options);
        if (!component) {
            return std::unexpected(component.error());
        }
        impl->components[index] = std::move(*component);
        return {};
    };
    const Options defaults = default_options();
    // The protocol has to be compiled first, as the choice of pathname rules below runs its regex.
    if (auto r = set(0, *p.protocol, canonicalize_protocol, defaults); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = set(1, *p.username, canonicalize_username, defaults); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = set(2, *p.password, canonicalize_password, defaults); !r) {
        return std::unexpected(r.error());
    }
    const std::string& host = *p.hostname;
    // Recognises an IPv6 pattern by its opening bracket, also behind a group brace or an escape:
    // "[::1]", "{[::1]}" and "\[::1]" all qualify. The usual hostname callback would try to parse
    // each piece as a complete host.
    const bool ipv6 = host.size() >= 2 &&
                      (host[0] == '[' || ((host[0] == '{' || host[0] == '\\') && host[1] == '['));
    if (auto r = set(3, host, ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname,
                     hostname_options());
        !r) {
        return std::unexpected(r.error());
    }
    if (auto r = set(
            4, *p.port, [](std::string_view v) { return canonicalize_port(v); }, defaults);
        !r) {
        return std::unexpected(r.error());
    }
    // ignore_case reaches only the pathname, search and hash. The five components before them are
    // compiled with options that leave the caller's choice out.
    Options compile_options = defaults;
    compile_options.ignore_case = options.ignore_case;
    Result<void> pathname_result;
    // Asks the compiled regex instead of the pattern text, so a protocol pattern that could match
    // a special scheme gets slash-separated path rules, and others get the opaque path rules.
    if (matches_special_scheme(impl->at(0).regex)) {
        Options path_options = pathname_options();
        path_options.ignore_case = options.ignore_case;
        pathname_result = set(5, *p.pathname, canonicalize_pathname, path_options);
    } else {
        pathname_result = set(5, *p.pathname, canonicalize_opaque_pathname, compile_options);
    }
    if (!pathname_result) {
        return std::unexpected(pathname_result.error());
    }
    if (auto r = set(6, *p.search, canonicalize_search, compile_options); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = set(7, *p.hash, canonicalize_hash, compile_options); !r) {
        return std::unexpected(r.error());
    }
    return UrlPattern(std::move(impl));
}

const std::string& UrlPattern::protocol() const {
    return m_impl->at(0).pattern_string;
}
const std::string& UrlPattern::username() const {
    return m_impl->at(1).pattern_string;
}
const std::string& UrlPattern::password() const {
    return m_impl->at(2).pattern_string;
}
const std::string& UrlPattern::hostname() const {
    return m_impl->at(3).pattern_string;
}
const std::string& UrlPattern::port() const {
    return m_impl->at(4).pattern_string;
}
const std::string& UrlPattern::pathname() const {
    return m_impl->at(5).pattern_string;
}
const std::string& UrlPattern::search() const {
    return m_impl->at(6).pattern_string;
}
const std::string& UrlPattern::hash() const {
    return m_impl->at(7).pattern_string;
}

bool UrlPattern::has_regexp_groups() const {
    for (const auto& component : m_impl->components) {
        if (component->has_regexp_groups) {
            return true;
        }
    }
    return false;
}

namespace {

// Returns nothing when either string fails to parse, so a bad base URL means no match even if the
// input is absolute. The base lives in this frame because parse_url() takes it by pointer.
std::optional<Url> parse_input(std::string_view input, std::optional<std::string_view> base_url) {
    std::optional<Url> base;
    if (base_url) {
        auto parsed = parse_url(*base_url);
        if (!parsed) {
            return std::nullopt;
        }
        base = std::move(*parsed);
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    if (!url) {
        return std::nullopt;
    }
    return std::move(*url);
}

// Starts from eight empty strings, which process_init() only overwrites, so each dereference below
// finds a value. A component missing from the record is thus matched as empty, not as a wildcard.
std::optional<Inputs> inputs_from_init(const UrlPatternInit& init) {
    UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
    auto applied = process_init(init, InitType::url, empty);
    if (!applied) {
        return std::nullopt;
    }
    return Inputs{*applied->protocol, *applied->username, *applied->password, *applied->hostname,
                  *applied->port,     *applied->pathname, *applied->search,   *applied->hash};
}

} // namespace

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
    const auto url = parse_input(input, base_url);
    return url && m_impl->matches(inputs_from_url(*url));
}

bool UrlPattern::test(const UrlPatternInit& input) const {
    const auto inputs = inputs_from_init(input);
    return inputs && m_impl->matches(*inputs);
}

bool UrlPattern::test(const Url& url) const {
    return m_impl->matches(inputs_from_url(url));
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
    const auto url = parse_input(input, base_url);
    if (!url) {
        return std::nullopt;
    }
    // Reports the strings as the caller passed them, not the parsed and serialised URL, with the
    // base second if there was one.
    std::vector<std::string> given{std::string(input)};
    if (base_url) {
        given.emplace_back(*base_url);
    }
    return m_impl->match(inputs_from_url(*url), std::move(given));
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    const auto inputs = inputs_from_init(input);
    if (!inputs) {
        return std::nullopt;
    }
    return m_impl->match(*inputs, {describe_init(input)});
}

} // namespace velta::web
