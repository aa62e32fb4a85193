// Per-component canonicalisation (the encoding callbacks, which run the URL parser with a state
// override on a dummy URL), URLPatternInit processing and the constructor-string parser.

#include "web/urlpattern_internal.hpp"

namespace velta::web::urlpattern {

namespace {

// Canonicalises single URL components and splits constructor strings into records that
// process_init() can resolve against a base URL. parse_constructor_string() decodes and tokenizes
// the text, and ConstructorStringParser walks the tokens and cuts out one substring per component.
// process_init() then inherits parts of the base URL and either keeps the given text, for a
// pattern, or runs it through the canonicalize functions, for a URL. Those functions use a fresh
// dummy URL in each call where they need one, so they share no state.
Url dummy_url() {
    // The result of parsing "https://dummy.invalid/", built directly.
    Url url;
    url.scheme = "https";
    url.host = "dummy.invalid";
    url.path = {""};
    return url;
}

} // namespace

// Puts a slash before each segment: {"a", "b"} gives "/a/b", {""} gives "/" and an empty list
// gives "". An opaque path is returned as it is, with no slash added.
std::string serialize_path(const Url& url) {
    if (url.has_opaque_path) {
        return url.opaque_path;
    }
    std::string out;
    for (const std::string& segment : url.path) {
        out += "/";
        out += segment;
    }
    return out;
}

Result<std::string> canonicalize_protocol(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    // Parses a whole URL built around the value, so the scheme grammar is enforced and the result
    // is in canonical case: "HTTPS" comes back as "https", while "1x" fails because a scheme
    // starts with a letter.
    auto parsed = parse_url(std::string(value) + "://dummy.invalid/");
    if (!parsed) {
        return fail("URL pattern: invalid protocol '" + std::string(value) + "'");
    }
    return parsed->scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    // Encodes directly and has no failure case: "a@b" becomes "a%40b".
    return percent_encode(value, PercentEncodeSet::userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
    return canonicalize_username(value);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
    // The dummy is an https URL, for which an empty host is an error, yet an empty hostname
    // component is legal. It has to return before the parser sees it.
    if (value.empty()) {
        return std::string();
    }
    Url url = dummy_url();
    if (!parse_url_with_override(value, url, UrlState::hostname)) {
        return fail("URL pattern: invalid hostname '" + std::string(value) + "'");
    }
    return url.host.value_or("");
}

// Checks characters only, not the structure of an address, since a pattern can deliver an address
// in pieces: "[::" passes just as "[::1]" does. Letters are lowered, so "[::AB]" gives "[::ab]".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':') {
            return fail("URL pattern: invalid IPv6 hostname '" + std::string(value) + "'");
        }
        result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return result;
}

// With a protocol, its default port comes back as an empty string: "443" under "https" gives "",
// while "8080" stays "8080".
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
    if (value.empty()) {
        return std::string();
    }
    Url url = dummy_url();
    // Without a protocol no port is a default one: "443*" in a pattern must keep its "443"
    // (the WPT data and the engines agree on this), so the dummy's "https" is replaced by a
    // scheme that has no default port. create() drops a default port itself beforehand.
    url.scheme = protocol ? std::string(*protocol) : std::string("dummy");
    if (!parse_url_with_override(value, url, UrlState::port)) {
        return fail("URL pattern: invalid port '" + std::string(value) + "'");
    }
    // Printing the parsed number also normalises the digits, so "0080" without a protocol comes
    // back as "80".
    return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    const bool leading_slash = value.front() == '/';
    // The parser would add a leading slash by itself and would resolve "." as a dot segment. With
    // "/-" in front, "." is parsed as "/-.", which is an ordinary segment, and cutting two
    // characters off gives "." back.
    std::string modified = leading_slash ? "" : "/-";
    modified += value;
    Url url = dummy_url();
    // The dummy's path already holds one empty segment, which would otherwise stay in front of the
    // parsed ones.
    url.path.clear();
    parse_url_with_override(modified, url, UrlState::path_start);
    std::string result = serialize_path(url);
    if (!leading_slash) {
        result = result.size() >= 2 ? result.substr(2) : std::string();
    }
    return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    Url url = dummy_url();
    url.path.clear();
    // The flag makes serialize_path() read opaque_path. Without it the result would be built from
    // the segment list, which has just been cleared.
    url.has_opaque_path = true;
    url.opaque_path.clear();
    if (!parse_url_with_override(value, url, UrlState::opaque_path)) {
        return fail("URL pattern: invalid opaque pathname '" + std::string(value) + "'");
    }
    return serialize_path(url);
}

Result<std::string> canonicalize_search(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    Url url = dummy_url();
    // Gives the parser an existing, empty query to append to, as the URL Standard's own search
    // setter does. The fragment in canonicalize_hash() is prepared the same way.
    url.query = "";
    parse_url_with_override(value, url, UrlState::query);
    return url.query.value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value) {
    if (value.empty()) {
        return std::string();
    }
    Url url = dummy_url();
    url.fragment = "";
    parse_url_with_override(value, url, UrlState::fragment);
    return url.fragment.value_or("");
}

namespace {

// Text taken from a base URL is literal, so for a pattern it is escaped. Otherwise a "*" or "(" in
// a base path would be read as pattern syntax.
std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::pattern) {
        return std::string(input);
    }
    return escape_pattern_string(input);
}

// For a pattern, an escaped or grouped slash counts as leading too: "\/a" and "{/a}" are absolute.
// For a URL only a plain "/" does, because a brace or backslash has no pattern meaning there.
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) {
        return false;
    }
    if (input[0] == '/') {
        return true;
    }
    if (type == InitType::url) {
        return false;
    }
    if (input.size() < 2) {
        return false;
    }
    return (input[0] == '\\' && input[1] == '/') || (input[0] == '{' && input[1] == '/');
}

} // namespace

// Works in two stages: first the base URL fills what the record leaves open, then the record's own
// members overwrite their slots. Slots touched by neither keep the value from defaults, which
// decides whether they end up absent or empty.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& defaults) {
    UrlPatternInit result = defaults;
    // The base URL is used up here, so the result describes components only.
    result.base_url.reset();
    std::optional<Url> base_url;
    if (init.base_url) {
        auto parsed = parse_url(*init.base_url);
        if (!parsed) {
            return fail("URL pattern: invalid base URL '" + *init.base_url + "'");
        }
        base_url = std::move(*parsed);
        const Url& base = *base_url;
        if (!init.protocol) {
            result.protocol = process_base_url_string(base.scheme, type);
        }
        // Credentials are not inherited for a pattern. They stay absent, and create() turns them
        // into "*", so a base URL does not restrict them.
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
            !init.username) {
            result.username = process_base_url_string(base.username, type);
        }
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
            !init.username && !init.password) {
            result.password = process_base_url_string(base.password, type);
        }
        if (!init.protocol && !init.hostname) {
            result.hostname = process_base_url_string(base.host.value_or(""), type);
        }
        if (!init.protocol && !init.hostname && !init.port) {
            // Needs no escaping, unlike its neighbours, since it consists of digits.
            result.port = base.port ? std::to_string(*base.port) : std::string();
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = process_base_url_string(serialize_path(base), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            result.search = process_base_url_string(base.query.value_or(""), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
            !init.hash) {
            result.hash = process_base_url_string(base.fragment.value_or(""), type);
        }
    }
    // One component: written as given for a pattern, canonicalized for a URL.
    auto process = [type](std::optional<std::string>& slot, std::string_view value,
                          auto canonicalize) -> Result<void> {
        if (type == InitType::pattern) {
            slot = std::string(value);
            return {};
        }
        auto canonical = canonicalize(value);
        if (!canonical) {
            return std::unexpected(canonical.error());
        }
        slot = std::move(*canonical);
        return {};
    };
    auto without_prefix = [](std::string_view value, char prefix) {
        if (!value.empty() && value.front() == prefix) {
            value.remove_prefix(1);
        }
        return value;
    };
    std::string_view protocol = init.protocol ? std::string_view(*init.protocol) : "";
    // Accepts the form with a trailing colon and drops one of them, so "https:" and "https" mean
    // the same.
    if (!protocol.empty() && protocol.back() == ':') {
        protocol.remove_suffix(1);
    }
    if (init.protocol) {
        if (auto r = process(result.protocol, protocol, canonicalize_protocol); !r) {
            return std::unexpected(r.error());
        }
    }
    if (init.username) {
        if (auto r = process(result.username, *init.username, canonicalize_username); !r) {
            return std::unexpected(r.error());
        }
    }
    if (init.password) {
        if (auto r = process(result.password, *init.password, canonicalize_password); !r) {
            return std::unexpected(r.error());
        }
    }
    if (init.hostname) {
        if (auto r = process(result.hostname, *init.hostname, canonicalize_hostname); !r) {
            return std::unexpected(r.error());
        }
    }
    // Read after the protocol has been processed, so it is the final value, inherited or
    // canonical. The port and pathname below depend on it: "HTTPS" with port "443" has become
    // "https" by now, and the port is dropped as its default.
    const std::string protocol_string = result.protocol.value_or("");
    if (init.port) {
        auto canonicalize = [&protocol_string](std::string_view value) {
            return canonicalize_port(value, protocol_string);
        };
        if (auto r = process(result.port, *init.port, canonicalize); !r) {
            return std::unexpected(r.error());
        }
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // Resolves a relative pathname against the directory of the base path: with the base path
        // "/a/b", the last slash is at index 2, so "c" becomes "/a/" plus "c". An opaque base path
        // has no directories, so the pathname is left alone.
        if (base_url && !base_url->has_opaque_path && !is_absolute_pathname(pathname, type)) {
            const std::string base_path = process_base_url_string(serialize_path(*base_url), type);
            if (const auto slash = base_path.rfind('/'); slash != std::string::npos) {
                pathname = base_path.substr(0, slash + 1) + pathname;
            }
        }
        // An empty protocol is treated as hierarchical too. The choice matters only for a URL, as
        // process() does not call the canonicalizer for a pattern.
        const bool hierarchical = is_special_scheme(protocol_string) || protocol_string.empty();
        if (auto r = process(result.pathname, pathname,
                             hierarchical ? canonicalize_pathname : canonicalize_opaque_pathname);
            !r) {
            return std::unexpected(r.error());
        }
    }
    if (init.search) {
        if (auto r = process(result.search, without_prefix(*init.search, '?'), canonicalize_search);
            !r) {
            return std::unexpected(r.error());
        }
    }
    if (init.hash) {
        if (auto r = process(result.hash, without_prefix(*init.hash, '#'), canonicalize_hash); !r) {
            return std::unexpected(r.error());
        }
    }
    return result;
}

namespace {

// The init, authority and done states have no component of their own. In the first two the parser
// only looks ahead for a delimiter, then rewinds and reads the same tokens again in the state that
// delimiter calls for.
enum class ParserState {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done,
};

// Serves the parser while it is still reading, before any Component exists, and decides whether an
// authority may follow the protocol without slashes.
bool protocol_component_matches_special_scheme(const ComponentRegex& regex) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (regex.matches(scheme)) {
            return true;
        }
    }
    return false;
}

class ConstructorStringParser {
public:
    ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
        : m_input(std::move(input)), m_tokens(std::move(tokens)) {}

    // Moves the result out at the end, so a parser object is good for one run.
    Result<UrlPatternInit> run() {
        while (m_token_index < m_tokens.size()) {
            // The normal step is one token. change_state() and rewind() set it to 0 because they
            // have already placed the index, and adding 1 would skip the first token of the new
            // component.
            m_token_increment = 1;
            if (m_tokens[m_token_index].type == TokenType::end) {
                // No colon ended a protocol, so the string is relative. Its first token decides
                // what it starts with: "#a" is a hash, "?a" a search and anything else a pathname.
                // The prefix character is skipped, but a pathname keeps its first token.
                if (m_state == ParserState::init) {
                    rewind();
                    if (is_hash_prefix()) {
                        change_state(ParserState::hash, 1);
                    } else if (is_search_prefix()) {
                        change_state(ParserState::search, 1);
                    } else {
                        change_state(ParserState::pathname, 0);
                    }
                    m_token_index += m_token_increment;
                    continue;
                }
                if (m_state == ParserState::authority) {
                    rewind_and_set_state(ParserState::hostname);
                    m_token_index += m_token_increment;
                    continue;
                }
                change_state(ParserState::done, 0);
                break;
            }
            // Tokens inside braces are passed over, so a delimiter in a group does not end a
            // component. The depth counter keeps this true for nested groups.
            if (is_group_open()) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            if (m_group_depth > 0) {
                if (is_group_close()) {
                    --m_group_depth;
                } else {
                    m_token_index += m_token_increment;
                    continue;
                }
            }
            switch (m_state) {
            case ParserState::init:
                // Only now is it known that the string starts with a protocol. The rewind lets the
                // protocol state read it from the start and meet the same colon again.
                if (is_non_special_pattern_char(m_token_index, ":")) {
                    rewind_and_set_state(ParserState::protocol);
                }
                break;
            case ParserState::protocol:
                if (is_non_special_pattern_char(m_token_index, ":")) {
                    // Has to come before change_state(): it needs the index still on the colon,
                    // and the flag it sets picks the next state.
                    if (auto r = compute_protocol_matches_special_scheme(); !r) {
                        return std::unexpected(r.error());
                    }
                    ParserState next = ParserState::pathname;
                    std::size_t skip = 1;
                    // Skips the colon and both slashes. A special scheme leads to an authority
                    // even without slashes, and then only the colon is skipped. Any other protocol
                    // goes straight to the pathname.
                    if (next_is_authority_slashes()) {
                        next = ParserState::authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next = ParserState::authority;
                    }
                    change_state(next, skip);
                }
                break;
            case ParserState::authority:
                // An "@" proves that the text read so far was credentials, so it is read again
                // from the username. A "/", "?" or "#" coming first proves there were none.
                if (is_non_special_pattern_char(m_token_index, "@")) {
                    rewind_and_set_state(ParserState::username);
                } else if (is_non_special_pattern_char(m_token_index, "/") || is_search_prefix() ||
                           is_hash_prefix()) {
                    rewind_and_set_state(ParserState::hostname);
                }
                break;
            case ParserState::username:
                if (is_non_special_pattern_char(m_token_index, ":")) {
                    change_state(ParserState::password, 1);
                } else if (is_non_special_pattern_char(m_token_index, "@")) {
                    change_state(ParserState::hostname, 1);
                }
                break;
            case ParserState::password:
                if (is_non_special_pattern_char(m_token_index, "@")) {
                    change_state(ParserState::hostname, 1);
                }
                break;
            case ParserState::hostname:
                // Colons within brackets belong to the address. In "[::1]:80" the depth is 1
                // during "::1" and back to 0 after the "]", so only the last colon starts the
                // port.
                if (is_non_special_pattern_char(m_token_index, "[")) {
                    ++m_ipv6_bracket_depth;
                } else if (is_non_special_pattern_char(m_token_index, "]")) {
                    --m_ipv6_bracket_depth;
                } else if (is_non_special_pattern_char(m_token_index, ":") &&
                           m_ipv6_bracket_depth == 0) {
                    change_state(ParserState::port, 1);
                } else if (is_non_special_pattern_char(m_token_index, "/")) {
                    // The slash is part of the pathname, so nothing is skipped. The "?" and "#"
                    // are mere separators and are dropped with a skip of 1.
                    change_state(ParserState::pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(ParserState::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(ParserState::hash, 1);
                }
                break;
            case ParserState::port:
                if (is_non_special_pattern_char(m_token_index, "/")) {
                    change_state(ParserState::pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(ParserState::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(ParserState::hash, 1);
                }
                break;
            case ParserState::pathname:
                if (is_search_prefix()) {
                    change_state(ParserState::search, 1);
                } else if (is_hash_prefix()) {
                    change_state(ParserState::hash, 1);
                }
                break;
            case ParserState::search:
                if (is_hash_prefix()) {
                    change_state(ParserState::hash, 1);
                }
                break;
            case ParserState::hash:
            case ParserState::done:
                break;
            }
            m_token_index += m_token_increment;
        }
        if (m_result.hostname && !m_result.port) {
            m_result.port = "";
        }
        return std::move(m_result);
    }

private:
    // Returns null for the states that own no component, so change_state() stores nothing when it
    // leaves them.
    std::optional<std::string>* slot(ParserState state) {
        switch (state) {
        case ParserState::protocol:
            return &m_result.protocol;
        case ParserState::username:
            return &m_result.username;
        case ParserState::password:
            return &m_result.password;
        case ParserState::hostname:
            return &m_result.hostname;
        case ParserState::port:
            return &m_result.port;
        case ParserState::pathname:
            return &m_result.pathname;
        case ParserState::search:
            return &m_result.search;
        case ParserState::hash:
            return &m_result.hash;
        default:
            return nullptr;
        }
    }

    // Closes the current component and opens the next one. The text has to be stored first,
    // because make_component_string() depends on the index and start that are moved at the end.
    void change_state(ParserState new_state, std::size_t skip) {
        if (auto* s = slot(m_state)) {
            *s = make_component_string();
        }
        using S = ParserState;
        const S st = m_state;
        // Components that were passed over become empty, not wildcards. Leaving init fills
        // nothing, so a relative "?q" keeps its earlier components absent for the base URL to
        // supply. Ending the string fills nothing either, which leaves later components open.
        if (st != S::init && new_state != S::done) {
            const bool early =
                st == S::protocol || st == S::authority || st == S::username || st == S::password;
            // A protocol followed directly by a path, as in "about:/x", has no host, so the
            // hostname is set to match only an empty one.
            if (early &&
                (new_state == S::port || new_state == S::pathname || new_state == S::search ||
                 new_state == S::hash) &&
                !m_result.hostname) {
                m_result.hostname = "";
            }
            const bool up_to_port = early || st == S::hostname || st == S::port;
            if (up_to_port && (new_state == S::search || new_state == S::hash) &&
                !m_result.pathname) {
                // URLs with a special scheme have at least the path "/", so an empty pathname
                // would never match them.
                m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
            }
            // In "/a#h" the search was passed over, so the pattern asks for an empty query.
            if ((up_to_port || st == S::pathname) && new_state == S::hash && !m_result.search) {
                m_result.search = "";
            }
        }
        m_state = new_state;
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    void rewind() {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }
    // Unlike change_state(), this stores no text and fills no gaps, because nothing has been
    // completed yet. Only the reading of the same tokens changes.
    void rewind_and_set_state(ParserState state) {
        rewind();
        m_state = state;
    }

    // Clamps to the last token, which lets next_is_authority_slashes() look two tokens ahead
    // without a bounds check. The list must not be empty, which holds within the loop of run().
    const Token& safe_token(std::size_t index) const {
        if (index < m_tokens.size()) {
            return m_tokens[index];
        }
        return m_tokens.back();
    }

    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        const Token& token = safe_token(index);
        if (token.value != value) {
            return false;
        }
        return token.type == TokenType::char_ || token.type == TokenType::escaped_char ||
               token.type == TokenType::invalid_char;
    }

    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(m_token_index + 1, "/") &&
               is_non_special_pattern_char(m_token_index + 2, "/");
    }

    bool is_search_prefix() const {
        if (is_non_special_pattern_char(m_token_index, "?")) {
            return true;
        }
        if (m_tokens[m_token_index].value != "?") {
            return false;
        }
        // Nothing comes before the first token, so there is nothing the "?" could modify.
        if (m_token_index == 0) {
            return true;
        }
        const Token& previous = safe_token(m_token_index - 1);
        return previous.type != TokenType::name && previous.type != TokenType::regexp &&
               previous.type != TokenType::close && previous.type != TokenType::asterisk;
    }

    bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, "#"); }
    bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::open; }
    bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::close; }

    // Cuts the text from the source by token positions, up to but excluding the current token.
    // Joining token values instead would lose escapes and group syntax, which the later compile
    // step needs.
    std::string make_component_string() const {
        const Token& token = m_tokens[m_token_index];
        const std::size_t start = safe_token(m_component_start).index;
        const std::size_t end = token.index;
        return encode_utf8(std::u32string_view(m_input).substr(start, end - start));
    }

    // Compiles the protocol text as a pattern, because it may be one: "http{s}?" is no scheme
    // itself, but it matches two special ones. An invalid protocol pattern makes the whole
    // constructor string fail here.
    Result<void> compute_protocol_matches_special_scheme() {
        const std::string protocol = make_component_string();
        auto parts = parse_pattern_string(protocol, default_options(), canonicalize_protocol);
        if (!parts) {
            return std::unexpected(parts.error());
        }
        const auto generated = generate_regex_and_names(*parts, default_options());
        auto regex = ComponentRegex::compile(generated.regex, false);
        if (!regex) {
            return std::unexpected(regex.error());
        }
        if (protocol_component_matches_special_scheme(*regex)) {
            m_protocol_matches_special_scheme = true;
        }
        return {};
    }

    // Kept as code points because token positions count code points. Slicing UTF-8 bytes with them
    // would go wrong after the first non-ASCII character.
    std::u32string m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    // A token index, not a text position. It stays put during a rewind and moves only in
    // change_state().
    std::size_t m_component_start = 0;
    std::size_t m_token_index = 0;
    std::size_t m_token_increment = 1;
    std::size_t m_group_depth = 0;
    // Signed, since a "]" without a "[" before it takes the depth to -1. A colon starts the port
    // only at exactly 0.
    long m_ipv6_bracket_depth = 0;
    // Set when the protocol ends and read later by change_state() to choose between "/" and "" for
    // a pathname that was passed over.
    bool m_protocol_matches_special_scheme = false;
    ParserState m_state = ParserState::init;
};

} // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
    std::u32string code_points = decode_utf8(input);
    auto tokens = tokenize(code_points, TokenizePolicy::lenient);
    if (!tokens) {
        return std::unexpected(tokens.error());
    }
    return ConstructorStringParser(std::move(code_points), std::move(*tokens)).run();
}

} // namespace velta::web::urlpattern
