// Pattern-string syntax: tokenizer, parser to a part list, and the two generators (regular
// expression and normalised pattern string), following the WHATWG URL Pattern Standard.

#include "web/urlpattern_internal.hpp"

#include <re2/re2.h>

namespace velta::web::urlpattern {

// Decoding never fails: a byte that starts no well-formed sequence becomes U+FFFD and only that
// one byte is skipped, so the bytes after it are tried afresh. E2 82 41 therefore gives U+FFFD,
// U+FFFD, 'A'. The tokenizer works on the result, which makes its positions code point offsets
// rather than byte offsets.
std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // The lead byte fixes the length, its payload bits and the smallest value that needs that
        // length. Lead bytes outside the three ranges leave len at 0, which the check below turns
        // into a failure.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
            min = 0x10000;
        }
        // The length test comes first so that the loop cannot read past the end of a truncated
        // sequence.
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        // Overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates (ED A0 80) and values
        // past U+10FFFF (F4 90 80 80) pass the bit tests above, so they have to be rejected by
        // value.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Expects a scalar value such as decode_utf8 yields, since it checks neither range nor surrogates.
// U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    // One byte per code point is the lower bound; text beyond ASCII grows the buffer.
    out.reserve(text.size());
    for (char32_t cp : text) {
        append_utf8(out, cp);
    }
    return out;
}

// Decides where a ":name" ends, both when tokenizing and when generate_pattern_string checks
// whether following text would be absorbed into a name. The two uses must agree, or generated
// patterns would read back differently.
bool is_valid_name_code_point(char32_t cp, bool first) {
    if (cp < 0x80) {
        const bool alpha = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
        if (alpha || cp == '$' || cp == '_') {
            return true;
        }
        // Digits may continue a name but not start one. That keeps names written by users apart
        // from the numeric names add_part hands out.
        return !first && cp >= '0' && cp <= '9';
    }
    // The zero-width non-joiner and joiner are accepted inside a name but not as its first
    // character.
    if (!first && (cp == 0x200C || cp == 0x200D)) {
        return true;
    }
    // ID_Start / ID_Continue approximated from general categories plus the Other_ID_Start and
    // Other_ID_Continue lists; RE2 carries the Unicode category tables, so no extra dependency.
    static const re2::RE2 id_start(
        R"([\p{L}\p{Nl}\x{1885}\x{1886}\x{2118}\x{212E}\x{309B}\x{309C}])");
    // Both expressions are function-local statics, so they are compiled once, on the first call
    // with a non-ASCII code point that gets this far, and reused afterwards.
    static const re2::RE2 id_continue(
        R"([\p{L}\p{Nl}\p{Mn}\p{Mc}\p{Nd}\p{Pc}\x{1885}\x{1886}\x{2118}\x{212E}\x{309B})"
        R"(\x{309C}\x{00B7}\x{0387}\x{1369}-\x{1371}\x{19DA}])");
    if (cp == 0x2E2F) { // a modifier letter that is also pattern syntax
        return false;
    }
    // RE2 matches UTF-8 by default, so the code point is encoded first; FullMatch then tests
    // exactly that one character against the class.
    std::string text;
    append_utf8(text, cp);
    return re2::RE2::FullMatch(text, first ? id_start : id_continue);
}

namespace {

// Splits a pattern into tokens with two cursors: m_index is where the current token starts, m_next
// is just past the last code point read into m_cp. Reading moves m_next only; add() stores a token
// and moves m_index on. Each branch of run() must end in an add or an error return, otherwise the
// loop would not advance. Tokens own their UTF-8 text and do not refer back to the input.
class Tokenizer {
public:
    Tokenizer(std::u32string_view input, TokenizePolicy policy)
        : m_input(input), m_policy(policy) {}

    // "/:id(\d+)?" yields char "/", name "id", regexp "\d+", other_modifier "?" and an empty end
    // token. The colon, parentheses and escaping backslash are left out of the values, while
    // Token::index still points at them.
    Result<std::vector<Token>> run() {
        const std::size_t length = m_input.size();
        while (m_index < length) {
            seek_and_get_next(m_index);
            if (m_cp == U'*') {
                add_default(TokenType::asterisk);
                continue;
            }
            if (m_cp == U'+' || m_cp == U'?') {
                add_default(TokenType::other_modifier);
                continue;
            }
            if (m_cp == U'\\') {
                // Without this test get_next would read beyond the input. In lenient mode the lone
                // backslash becomes an invalid_char token and the loop then finishes.
                if (m_index == length - 1) {
                    if (!error(m_next, m_index)) {
                        return fail("URL pattern: a trailing backslash escapes nothing");
                    }
                    continue;
                }
                // The value starts after the backslash, so "\:" gives an escaped_char token with
                // the value ":".
                const std::size_t escaped_index = m_next;
                get_next();
                add_with_length(TokenType::escaped_char, m_next, escaped_index);
                continue;
            }
            if (m_cp == U'{') {
                add_default(TokenType::open);
                continue;
            }
            if (m_cp == U'}') {
                add_default(TokenType::close);
                continue;
            }
            if (m_cp == U':') {
                std::size_t name_position = m_next;
                const std::size_t name_start = name_position;
                while (name_position < length) {
                    seek_and_get_next(name_position);
                    // The position comparison is true for the first code point only, which applies
                    // the stricter start rule there. The code point that breaks the loop has been
                    // read into m_cp but is not consumed, because name_position stays in front of
                    // it.
                    if (!is_valid_name_code_point(m_cp, name_position == name_start)) {
                        break;
                    }
                    name_position = m_next;
                }
                // No name character followed the colon. Lenient mode records just ":" as invalid
                // and resumes right behind it.
                if (name_position <= name_start) {
                    if (!error(name_start, m_index)) {
                        return fail("URL pattern: ':' must be followed by a group name");
                    }
                    continue;
                }
                add_with_length(TokenType::name, name_position, name_start);
                continue;
            }
            if (m_cp == U'(') {
                auto outcome = regexp(length);
                if (!outcome) {
                    return std::unexpected(outcome.error());
                }
                continue;
            }
            add_default(TokenType::char_);
        }
        // The end token is what lets PatternParser look at the next token without a bounds check.
        // Its value is empty, because m_index equals the input length here.
        add_with_length(TokenType::end, m_index, m_index);
        // Moving the member out empties it, so a Tokenizer is good for one run.
        return std::move(m_tokens);
    }

private:
    // Returns an error in strict mode; in lenient mode records an invalid-char token.
    Result<void> regexp(std::size_t length) {
        // Starts at 1 for the "(" that run() has already read; the group closes when the count
        // returns to 0.
        std::size_t depth = 1;
        std::size_t position = m_next;
        const std::size_t start = position;
        // In lenient mode only the "(" is recorded as invalid_char and m_index moves to start, so
        // the group's contents are tokenized again as ordinary pattern text. The empty result then
        // tells run() to carry on.
        auto bad = [&](const char* why) -> Result<void> {
            if (!error(start, m_index)) {
                return fail(std::string("URL pattern: ") + why);
            }
            return {};
        };
        while (position < length) {
            seek_and_get_next(position);
            if (m_cp >= 0x80) {
                return bad("a regular expression group may hold only ASCII characters");
            }
            // generate_regex_and_names wraps this text in "(" and ")". A leading '?' would change
            // what that wrapper means: "?:x" would become "(?:x)", which captures nothing, and the
            // names would no longer line up with the captures.
            if (position == start && m_cp == U'?') {
                return bad("a regular expression group may not start with '?'");
            }
            // The escaped character is stepped over unseen, so "\)" does not close the group and
            // "\(" does not open one.
            if (m_cp == U'\\') {
                if (position == length - 1) {
                    return bad("a regular expression group ends in a backslash");
                }
                get_next();
                if (m_cp >= 0x80) {
                    return bad("a regular expression group may hold only ASCII characters");
                }
                position = m_next;
                continue;
            }
            if (m_cp == U')') {
                --depth;
                if (depth == 0) {
                    position = m_next;
                    break;
                }
            } else if (m_cp == U'(') {
                // Nested parentheses must begin with "(?". A plain "(" would add a capture that
                // has no entry in the list of names and shift the ones after it.
                ++depth;
                if (position == length - 1) {
                    return bad("an unterminated regular expression group");
                }
                const std::size_t temporary = m_next;
                get_next();
                if (m_cp != U'?') {
                    return bad(
                        "capturing groups are not allowed inside a regular expression group");
                }
                // The look at the character after "(" is undone, so the main loop reads the '?' in
                // its turn.
                m_next = temporary;
            }
            position = m_next;
        }
        // Reached with a non-zero depth when the input ran out before the matching ")".
        if (depth != 0) {
            return bad("an unterminated regular expression group");
        }
        // position is past the closing parenthesis, hence the extra 1. For "(ab)" at index 0,
        // start is 1 and position is 4, giving length 2; "()" gives 0 and is refused.
        const std::size_t regexp_length = position - start - 1;
        if (regexp_length == 0) {
            return bad("an empty regular expression group");
        }
        add(TokenType::regexp, position, start, regexp_length);
        return {};
    }

    // Does no bounds check; callers must make sure that m_next is below the input length.
    void get_next() {
        m_cp = m_input[m_next];
        ++m_next;
    }
    void seek_and_get_next(std::size_t index) {
        m_next = index;
        get_next();
    }
    // value_position and value_length pick the stored text, while next_position says where the
    // next token begins. They differ when delimiters are dropped from the value.
    void add(TokenType type, std::size_t next_position, std::size_t value_position,
             std::size_t value_length) {
        Token token;
        token.type = type;
        token.index = m_index;
        token.value = encode_utf8(m_input.substr(value_position, value_length));
        m_tokens.push_back(std::move(token));
        m_index = next_position;
    }
    void add_with_length(TokenType type, std::size_t next_position, std::size_t value_position) {
        add(type, next_position, value_position, next_position - value_position);
    }
    void add_default(TokenType type) { add_with_length(type, m_next, m_index); }
    // False when the error has to be thrown (strict policy).
    bool error(std::size_t next_position, std::size_t value_position) {
        if (m_policy == TokenizePolicy::strict) {
            return false;
        }
        add_with_length(TokenType::invalid_char, next_position, value_position);
        return true;
    }

    std::u32string_view m_input;
    TokenizePolicy m_policy;
    std::vector<Token> m_tokens;
    std::size_t m_index = 0;
    std::size_t m_next = 0;
    char32_t m_cp = 0;
};

// Serves as generated text and as a comparison value: add_part turns a group written as "(.*)"
// into a full wildcard.
constexpr std::string_view full_wildcard_regexp = ".*";

// With the delimiter "/" the result is "[^\/]+?": at least one character, as few as possible, none
// of them the delimiter.
std::string segment_wildcard_regexp(const Options& options) {
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// Both generators share this, as the modifiers are spelled alike in regular expressions and in
// patterns.
std::string_view modifier_string(PartModifier modifier) {
    switch (modifier) {
    case PartModifier::zero_or_more:
        return "*";
    case PartModifier::optional:
        return "?";
    case PartModifier::one_or_more:
        return "+";
    case PartModifier::none:
        break;
    }
    return "";
}

// Turns the token list into parts with one pass and no backtracking. Fixed text collects in
// m_pending until a group or the end forces it out, so neighbouring characters are encoded in one
// callback call. The options and callback are held by reference and must outlive the parser; the
// parts are moved out at the end, so an object serves one run.
class PatternParser {
public:
    PatternParser(const Options& options, const EncodingCallback& encode)
        : m_options(options), m_encode(encode),
          m_segment_wildcard(segment_wildcard_regexp(options)) {}

    // With the prefix "/", "/books/:id" first gathers "/books" as pending text. The second "/" is
    // directly followed by a name, so it becomes that group's prefix, giving the fixed text
    // "/books" and then the group "id" with prefix "/".
    Result<std::vector<Part>> run(std::string_view input) {
        auto tokens = tokenize(decode_utf8(input), TokenizePolicy::strict);
        if (!tokens) {
            return std::unexpected(tokens.error());
        }
        // The token pointers used below point into this vector, so it must not be changed while
        // parsing.
        m_tokens = std::move(*tokens);
        while (m_index < m_tokens.size()) {
            const Token* char_token = try_consume(TokenType::char_);
            const Token* name_token = try_consume(TokenType::name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token != nullptr || regexp_or_wildcard != nullptr) {
                std::string prefix = char_token != nullptr ? char_token->value : std::string();
                // Outside braces only the configured prefix can belong to a group. In "a:id" the
                // "a" is plain text and joins the pending run.
                if (!prefix.empty() && prefix != m_options.prefix) {
                    m_pending += prefix;
                    prefix.clear();
                }
                if (auto r = maybe_add_pending(); !r) {
                    return std::unexpected(r.error());
                }
                // Read after the group, so the modifier covers the prefix as well: in "/:id?" the
                // slash is optional together with the name.
                const Token* modifier = try_consume_modifier();
                if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            const Token* fixed = char_token;
            if (fixed == nullptr) {
                fixed = try_consume(TokenType::escaped_char);
            }
            if (fixed != nullptr) {
                m_pending += fixed->value;
                continue;
            }
            if (try_consume(TokenType::open) != nullptr) {
                // Inside braces whatever text stands before the group becomes its prefix, not just
                // the configured one. If there is no group, this call takes all the text and the
                // suffix is empty.
                std::string prefix = consume_text();
                name_token = try_consume(TokenType::name);
                regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
                std::string suffix = consume_text();
                if (try_consume(TokenType::close) == nullptr) {
                    return fail("URL pattern: a '{' group is not closed where expected");
                }
                const Token* modifier = try_consume_modifier();
                if (auto r = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
                    !r) {
                    return std::unexpected(r.error());
                }
                continue;
            }
            // Nothing above matched, so this is either the end token or something misplaced such
            // as a stray "}" or a "+" with nothing to repeat. At the end this call writes out the
            // trailing fixed text.
            if (auto r = maybe_add_pending(); !r) {
                return std::unexpected(r.error());
            }
            if (try_consume(TokenType::end) == nullptr) {
                return fail("URL pattern: unexpected '" + m_tokens[m_index].value + "'");
            }
        }
        return std::move(m_parts);
    }

private:
    // Needs no bounds check because the end token is last and is consumed only by the final step
    // of run(), after which the loop stops.
    const Token* try_consume(TokenType type) {
        const Token& next = m_tokens[m_index];
        if (next.type != type) {
            return nullptr;
        }
        ++m_index;
        return &next;
    }
    // A "*" has its own token type because it can also be a wildcard, so both types are tried
    // here. In "**" the first is the wildcard and the second its modifier.
    const Token* try_consume_modifier() {
        if (const Token* t = try_consume(TokenType::other_modifier)) {
            return t;
        }
        return try_consume(TokenType::asterisk);
    }
    // After a name an asterisk is left alone, so that ":id*" reads it as a modifier; without a
    // name it is a wildcard group.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* t = try_consume(TokenType::regexp);
        if (name_token == nullptr && t == nullptr) {
            t = try_consume(TokenType::asterisk);
        }
        return t;
    }
    std::string consume_text() {
        std::string result;
        while (true) {
            const Token* t = try_consume(TokenType::char_);
            if (t == nullptr) {
                t = try_consume(TokenType::escaped_char);
            }
            if (t == nullptr) {
                break;
            }
            result += t->value;
        }
        return result;
    }
    // Must run before another part is appended, or the fixed text would land behind it. Empty
    // pending text produces no part and no callback call.
    Result<void> maybe_add_pending() {
        if (m_pending.empty()) {
            return {};
        }
        auto encoded = m_encode(m_pending);
        if (!encoded) {
            return std::unexpected(encoded.error());
        }
        m_pending.clear();
        Part part;
        part.type = PartType::fixed_text;
        part.value = std::move(*encoded);
        m_parts.push_back(std::move(part));
        return {};
    }
    // Handles both plain groups and brace groups, with null pointers standing for absent pieces.
    // Each group with a name, expression or wildcard becomes one part; bare text in braces becomes
    // a part only if a modifier follows.
    Result<void> add_part(const std::string& prefix, const Token* name_token,
                          const Token* regexp_or_wildcard, const std::string& suffix,
                          const Token* modifier_token) {
        PartModifier modifier = PartModifier::none;
        if (modifier_token != nullptr) {
            if (modifier_token->value == "?") {
                modifier = PartModifier::optional;
            } else if (modifier_token->value == "*") {
                modifier = PartModifier::zero_or_more;
            } else if (modifier_token->value == "+") {
                modifier = PartModifier::one_or_more;
            }
        }
        // Braces without a group or modifier have no effect, so the text rejoins its surroundings:
        // "a{b}c" ends up as the single fixed text "abc".
        if (name_token == nullptr && regexp_or_wildcard == nullptr &&
            modifier == PartModifier::none) {
            m_pending += prefix;
            return {};
        }
        if (auto r = maybe_add_pending(); !r) {
            return r;
        }
        if (name_token == nullptr && regexp_or_wildcard == nullptr) {
            // "{}?" has nothing to make optional and yields no part.
            if (prefix.empty()) {
                return {};
            }
            auto encoded = m_encode(prefix);
            if (!encoded) {
                return std::unexpected(encoded.error());
            }
            Part part;
            part.type = PartType::fixed_text;
            part.value = std::move(*encoded);
            part.modifier = modifier;
            m_parts.push_back(std::move(part));
            return {};
        }
        std::string regexp_value;
        if (regexp_or_wildcard == nullptr) {
            regexp_value = m_segment_wildcard;
        } else if (regexp_or_wildcard->type == TokenType::asterisk) {
            regexp_value = full_wildcard_regexp;
        } else {
            regexp_value = regexp_or_wildcard->value;
        }
        PartType type = PartType::regexp;
        // The kind of part is decided by its expression text, not by how it was written. With the
        // delimiter "/", ":id([^\/]+?)" therefore equals ":id". The value is cleared for both
        // wildcards because the generators rebuild it from the type.
        if (regexp_value == m_segment_wildcard) {
            type = PartType::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == full_wildcard_regexp) {
            type = PartType::full_wildcard;
            regexp_value.clear();
        }
        std::string name;
        if (name_token != nullptr) {
            name = name_token->value;
        } else {
            // Unnamed groups are numbered from 0 in order of appearance. A written name cannot
            // start with a digit, so the two kinds never collide, and generate_pattern_string
            // tells them apart by that first character.
            name = std::to_string(m_next_numeric_name);
            ++m_next_numeric_name;
        }
        for (const Part& existing : m_parts) {
            if (existing.name == name) {
                return fail("URL pattern: the group name '" + name + "' is used twice");
            }
        }
        // Prefix and suffix are encoded one by one, apart from the expression, which is kept as
        // written.
        auto encoded_prefix = m_encode(prefix);
        if (!encoded_prefix) {
            return std::unexpected(encoded_prefix.error());
        }
        auto encoded_suffix = m_encode(suffix);
        if (!encoded_suffix) {
            return std::unexpected(encoded_suffix.error());
        }
        Part part;
        part.type = type;
        part.value = std::move(regexp_value);
        part.modifier = modifier;
        part.name = std::move(name);
        part.prefix = std::move(*encoded_prefix);
        part.suffix = std::move(*encoded_suffix);
        m_parts.push_back(std::move(part));
        return {};
    }

    const Options& m_options;
    const EncodingCallback& m_encode;
    std::string m_segment_wildcard;
    std::vector<Token> m_tokens;
    std::vector<Part> m_parts;
    std::string m_pending;
    std::size_t m_index = 0;
    std::size_t m_next_numeric_name = 0;
};

// Four bytes hold the longest UTF-8 sequence, so no more is decoded; a cut-off second character
// does not affect the first. Empty text gives 0, which is not a valid name character.
char32_t first_code_point(std::string_view text) {
    const auto cps = decode_utf8(text.substr(0, std::min<std::size_t>(text.size(), 4)));
    return cps.empty() ? 0 : cps.front();
}

} // namespace

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
    return PatternParser(options, encode).run(input);
}

// Working byte by byte is fine for UTF-8, because the bytes of multi-byte characters are all 0x80
// or above and cannot equal these ASCII symbols. "a.b" becomes "a\.b".
std::string escape_regexp_string(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

// Covers the characters the tokenizer treats specially, so "a:b" is written as "a\:b" and is read
// back as text instead of a group name.
std::string escape_pattern_string(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

// names[i] belongs to capture i + 1, which is why the other groups added here are written as
// "(?:". With "/" as delimiter and prefix, "/books/:id" gives "^\/books(?:\/([^\/]+?))$".
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts, const Options& options) {
    RegexAndNames out;
    std::string& result = out.regex;
    result = "^";
    for (const Part& part : parts) {
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_regexp_string(part.value);
            } else {
                // The group makes the modifier apply to the whole text instead of its last
                // character.
                result += "(?:" + escape_regexp_string(part.value) + ")";
                result += modifier_string(part.modifier);
            }
            continue;
        }
        out.names.push_back(part.name);
        std::string regexp_value = part.value;
        if (part.type == PartType::segment_wildcard) {
            regexp_value = segment_wildcard_regexp(options);
        } else if (part.type == PartType::full_wildcard) {
            regexp_value = full_wildcard_regexp;
        }
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
                result += "(" + regexp_value + ")";
                result += modifier_string(part.modifier);
            } else {
                // The repetition sits inside the capture, so the capture spans all the repeats; a
                // modifier outside would leave only the last one.
                result += "((?:" + regexp_value + ")";
                result += modifier_string(part.modifier);
                result += ")";
            }
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
            result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
            result += modifier_string(part.modifier);
            continue;
        }
        // Repeats are separated by suffix plus prefix, while the outermost prefix and suffix stay
        // outside the capture. "/:id+" becomes "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which
        // captures "a/b" from "/a/b".
        result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
                  "(?:" + regexp_value + "))*)" + suffix + ")";
        // The expression above demands at least one occurrence; making it optional as a whole
        // allows for zero.
        if (part.modifier == PartModifier::zero_or_more) {
            result += "?";
        }
    }
    result += "$";
    return out;
}

// Writes the shortest spelling it can and adds braces or a backslash where the neighbouring text
// would otherwise change how the parser reads a part.
std::string generate_pattern_string(const std::vector<Part>& all_parts, const Options& options) {
    // Fixed text that canonicalised to nothing (a "#" in an opaque path, for one) writes nothing,
    // so the rules below that look at the neighbouring part must not see it: between a name and
    // a group it would let ":name" run into "(...)" and read back as one part.
    std::vector<const Part*> parts;
    parts.reserve(all_parts.size());
    for (const Part& part : all_parts) {
        if (part.type != PartType::fixed_text || part.modifier != PartModifier::none ||
            !part.value.empty()) {
            // These pointers refer to elements of all_parts, which stays unchanged for the whole
            // call.
            parts.push_back(&part);
        }
    }
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = *parts[index];
        const Part* previous = index > 0 ? parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_pattern_string(part.value);
                continue;
            }
            result += "{" + escape_pattern_string(part.value) + "}";
            result += modifier_string(part.modifier);
            continue;
        }
        auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
        const bool custom_name = !part.name.empty() && !is_digit(part.name[0]);
        // A suffix, or a prefix other than the configured one, attaches to a group only inside
        // braces.
        bool needs_grouping =
            !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // A bare ":name" ends where name characters end, so what comes next matters. ":a" before
        // the text "b" would read as ":ab" and is written "{:a}b"; before an unnamed group "(b)"
        // it would take that as its own expression and is written "{:a}(b)".
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == PartModifier::none && next != nullptr && next->prefix.empty() &&
            next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                needs_grouping = !next->value.empty() &&
                                 is_valid_name_code_point(first_code_point(next->value), false);
            } else {
                needs_grouping = !next->name.empty() && is_digit(next->name[0]);
            }
        }
        // Fixed text ending in the prefix character would lose it to this group on reading. With
        // the prefix "/", text "/" followed by a group "id" without prefix is written "/{:id}",
        // since "/:id" would make the slash its prefix.
        if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
            previous->type == PartType::fixed_text && !previous->value.empty() &&
            !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
            needs_grouping = true;
        }
        if (needs_grouping) {
            result += "{";
        }
        result += escape_pattern_string(part.prefix);
        if (custom_name) {
            result += ":" + part.name;
        }
        if (part.type == PartType::regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            // An unnamed segment wildcard has no shorthand, so its expression is spelled out;
            // add_part recognises it and restores the type.
            result += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::full_wildcard) {
            // A bare "*" directly after an unmodified group would be read as that group's
            // modifier, and so would one after this part's own name. The shorthand is used where
            // text, an earlier modifier, a brace or a prefix keeps them apart; otherwise "(.*)" is
            // written.
            if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                                 previous->modifier != PartModifier::none || needs_grouping ||
                                 !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(" + std::string(full_wildcard_regexp) + ")";
            }
        }
        // Inside the braces the suffix could still extend the name. The backslash ends it without
        // changing the text: "{:a\b}" reads as name "a" and suffix "b". Characters that
        // escape_pattern_string escapes are not name characters, so no second backslash can arise.
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false)) {
            result += "\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) {
            result += "}";
        }
        // Placed after the closing brace, so it applies to the prefix and suffix too.
        result += modifier_string(part.modifier);
    }
    return result;
}

} // namespace velta::web::urlpattern
