#pragma once

// Building blocks of the URL Pattern implementation, shared between its translation units and
// reachable from the tests: the tokenizer, the pattern parser, regular-expression and
// pattern-string generation, the ECMAScript-to-RE2 translation and the per-component
// canonicalisers.

#include "support/error.hpp"
#include "web/urlpattern.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace velta::web::urlpattern {

// UTF-8 <-> code points. Invalid UTF-8 decodes to U+FFFD, as a USVString conversion would.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);

bool is_valid_name_code_point(char32_t cp, bool first);

enum class TokenType {
    open,
    close,
    regexp,
    name,
    char_,
    escaped_char,
    other_modifier,
    asterisk,
    end,
    invalid_char,
};

struct Token {
    TokenType type = TokenType::invalid_char;
    std::size_t index = 0; // code point index into the input
    std::string value;     // UTF-8
};

enum class TokenizePolicy { strict, lenient };

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
    PartType type = PartType::fixed_text;
    std::string value;
    PartModifier modifier = PartModifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

struct Options {
    std::string delimiter; // one ASCII code point or empty
    std::string prefix;    // one ASCII code point or empty
    bool ignore_case = false;
};

inline Options default_options() {
    return {};
}
inline Options hostname_options() {
    return {".", "", false};
}
inline Options pathname_options() {
    return {"/", "/", false};
}

using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode);

struct RegexAndNames {
    std::string regex; // ECMAScript syntax, as the standard writes it
    std::vector<std::string> names;
};
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts, const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);
std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

// Translates an ECMAScript regular expression (with the "v" flag) to RE2 syntax. Fails on
// syntax errors as RegExpCreate would, and on constructs RE2 cannot express (lookaround,
// backreferences, string-valued class operands) with a message that says so.
struct TranslatedRegex {
    std::string pattern; // RE2 syntax
    // Per capture group: an empty match means the group did not take part (see the .cpp).
    std::vector<bool> empty_is_undefined;
};
Result<TranslatedRegex> translate_js_regex(std::string_view pattern);

// The Script values \p{sc=...} accepts: the scripts the matcher knows, by their long names.
std::span<const std::string_view> known_scripts();

// A compiled component regular expression.
class ComponentRegex {
public:
    static Result<ComponentRegex> compile(std::string_view js_pattern, bool ignore_case);
    ComponentRegex(ComponentRegex&&) noexcept;
    ComponentRegex& operator=(ComponentRegex&&) noexcept;
    ~ComponentRegex();

    // RegExpBuiltinExec: nullopt for no match, otherwise captures 1..n (nullopt = undefined).
    [[nodiscard]] std::optional<std::vector<std::optional<std::string>>>
    exec(std::string_view input) const;
    [[nodiscard]] bool matches(std::string_view input) const;

private:
    ComponentRegex(std::unique_ptr<re2::RE2> re, std::vector<bool> empty_is_undefined);
    std::unique_ptr<re2::RE2> m_re;
    std::vector<bool> m_empty_is_undefined;
};

// Encoding callbacks (canonicalisers). Each fails where the standard throws a TypeError.
Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol = std::nullopt);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

// "parse a constructor string".
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

enum class InitType { pattern, url };
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& defaults);

// The URL path serializer.
std::string serialize_path(const Url& url);

} // namespace velta::web::urlpattern
