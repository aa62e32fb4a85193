/*
 * Parses a MIME type string into a lower-cased record, looks parameters up in it and writes it
 * back out as text. Parsing is one left-to-right pass with a shared position: the collecting
 * helpers advance it past what they return, and the caller steps over the separator they stopped
 * on. A bad type or subtype fails the whole parse, while a bad parameter is merely dropped.
 * Serialising quotes the parameter values that are empty or not plain tokens.
 */
#include "web/mime.hpp"

#include <algorithm>

namespace velta::web {

namespace {

// Every byte stands for the code point of the same value (isomorphic decoding), so the
// byte-wise tests below are the standard's code-point tests restricted to U+0000..U+00FF.

bool is_http_whitespace(char c) {
    return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

bool is_http_token_code_point(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    constexpr std::string_view others = "!#$%&'*+-.^_`|~";
    return others.find(c) != std::string_view::npos;
}

bool is_http_quoted_string_token_code_point(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x7E) || u >= 0x80;
}

// True for an empty string as well, so callers that need at least one character test for emptiness
// themselves.
bool solely_token(std::string_view s) {
    return std::ranges::all_of(s, is_http_token_code_point);
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

std::string ascii_lowercase(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

std::string_view trim_trailing_http_whitespace(std::string_view s) {
    while (!s.empty() && is_http_whitespace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trim_http_whitespace(std::string_view s) {
    while (!s.empty() && is_http_whitespace(s.front())) {
        s.remove_prefix(1);
    }
    return trim_trailing_http_whitespace(s);
}

// "Collect a sequence of code points" stopping at any byte in `stops`; `pos` ends on the stop
// byte or at the end.
std::string_view collect_until(std::string_view input, std::size_t& pos, std::string_view stops) {
    const std::size_t start = pos;
    const std::size_t end = input.find_first_of(stops, pos);
    pos = end == std::string_view::npos ? input.size() : end;
    return input.substr(start, pos - start);
}

// "Collect an HTTP quoted string" with the extract-value flag set. `pos` is on the opening quote.
std::string collect_http_quoted_string(std::string_view input, std::size_t& pos) {
    std::string value;
    ++pos;
    while (true) {
        // Copies a run without escapes in one go and stops at a quote, a backslash or the end. An
        // unterminated string is not an error: what was read so far is the value.
        value += collect_until(input, pos, "\"\\");
        if (pos >= input.size()) {
            break;
        }
        const char quote_or_backslash = input[pos++];
        if (quote_or_backslash == '\\') {
            // A backslash as the very last byte has nothing to escape and is kept as itself.
            if (pos >= input.size()) {
                value += '\\';
                break;
            }
            value += input[pos++];
        } else {
            break;
        }
    }
    return value;
}

} // namespace

std::string MimeType::essence() const {
    return type + '/' + subtype;
}

// The returned view points into this record, so it must not outlive the record or a change to its
// parameters.
std::optional<std::string_view> MimeType::parameter(std::string_view name) const {
    const std::string wanted = ascii_lowercase(name);
    for (const auto& [key, value] : parameters) {
        if (key == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

std::string MimeType::serialize() const {
    std::string out = essence();
    for (const auto& [name, value] : parameters) {
        out += ';';
        out += name;
        out += '=';
        // An empty value has to be written as "" because parse_mime_type drops a parameter with
        // nothing after its "=".
        if (!value.empty() && solely_token(value)) {
            out += value;
            continue;
        }
        out += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    return out;
}

std::optional<MimeType> parse_mime_type(std::string_view raw) {
    const std::string_view input = trim_http_whitespace(raw);
    std::size_t pos = 0;

    const std::string_view type = collect_until(input, pos, "/");
    // Being at the end here means that no "/" was found, so "text" alone is a failure.
    if (type.empty() || !solely_token(type) || pos >= input.size()) {
        return std::nullopt;
    }
    ++pos;
    const std::string_view subtype = trim_trailing_http_whitespace(collect_until(input, pos, ";"));
    if (subtype.empty() || !solely_token(subtype)) {
        return std::nullopt;
    }

    MimeType mime{ascii_lowercase(type), ascii_lowercase(subtype), {}};
    while (pos < input.size()) {
        ++pos; // the ";"
        while (pos < input.size() && is_http_whitespace(input[pos])) {
            ++pos;
        }
        // Stopping at ";" as well keeps a name without "=" from taking the next parameter with it:
        // in "a/b;x;y=1" x is skipped and y is 1.
        const std::string name = ascii_lowercase(collect_until(input, pos, ";="));
        if (pos < input.size()) {
            if (input[pos] == ';') {
                continue;
            }
            ++pos; // the "="
        }
        if (pos >= input.size()) {
            break;
        }

        std::string value;
        if (input[pos] == '"') {
            value = collect_http_quoted_string(input, pos);
            // Anything between the closing quote and the next ";" is thrown away: x="1"z;y=2 gives
            // x as 1 and y as 2.
            collect_until(input, pos, ";");
        } else {
            value = trim_trailing_http_whitespace(collect_until(input, pos, ";"));
            if (value.empty()) {
                continue;
            }
        }

        // The first parameter of a given name wins; the lookup here is what keeps each name unique
        // in the record.
        if (!name.empty() && solely_token(name) &&
            std::ranges::all_of(value, is_http_quoted_string_token_code_point) &&
            !mime.parameter(name)) {
            mime.parameters.emplace_back(name, std::move(value));
        }
    }
    return mime;
}

} // namespace velta::web
