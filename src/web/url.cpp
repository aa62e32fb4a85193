/*
 * Turns URL text into a Url record and back, and supplies the percent-encoding, default ports and
 * origins that go with it. Input is decoded to code points with tabs and newlines removed, then a
 * state machine moves a pointer over it and writes encoded components straight into the record; a
 * state that meets a code point meant for its successor steps the pointer back so that it is read
 * again. parse_url fills an empty record, whereas parse_url_with_override edits an existing one,
 * starting in a chosen state. The getters assemble their text from the stored parts, which are
 * already encoded.
 */
#include "web/url.hpp"

#include "web/url_internal.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

// The WHATWG URL Standard's basic URL parser, serializer, percent-encoding and origins. The host
// parser lives in url_host.cpp.
//
// The parser runs over code points (the standard's pointer arithmetic counts code points), while
// every string the URL record keeps is UTF-8.

namespace velta::web {

using detail::append_utf8;
using detail::to_valid_utf8;

namespace {

// Lies above U+10FFFF, the highest value decode_utf8 can emit, so no code point of the input can
// be mistaken for the end.
constexpr char32_t eof_code_point = 0xFFFFFFFF;
constexpr char32_t replacement_character = 0xFFFD;

bool is_ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_alphanumeric(char32_t c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t ascii_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Expects a hex digit. The last line takes whatever is left as A to F, so percent_decode checks
// both characters with is_ascii_hex_digit before it calls this.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 'A' + 10;
}

// The Encoding Standard's UTF-8 decoder: each maximal ill-formed subsequence becomes one U+FFFD,
// so byte soup yields the same code points a browser would see.
template <typename Emit>
void decode_utf8(std::string_view bytes, Emit&& emit) {
    // bytes_needed is the number of continuation bytes the open sequence requires, 0 between
    // sequences, and bytes_seen is how many have arrived. lower and upper bound the next byte
    // alone and return to 0x80 and 0xBF once it is accepted.
    char32_t code_point = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (bytes_needed == 0) {
            ++i;
            if (byte < 0x80) {
                emit(static_cast<char32_t>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // Narrowed bounds for the second byte: after E0 and F0 they refuse overlong forms,
                // after ED surrogates, and after F4 values above U+10FFFF. ED A0 80 therefore
                // gives three U+FFFD, one for ED and one for each following byte, as neither can
                // start a sequence.
                if (byte == 0xE0) {
                    lower = 0xA0;
                } else if (byte == 0xED) {
                    upper = 0x9F;
                }
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) {
                    lower = 0x90;
                } else if (byte == 0xF4) {
                    upper = 0x8F;
                }
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                // Stray continuation bytes, C0, C1 and F5 to FF cannot begin a sequence, so each
                // is replaced on its own.
                emit(replacement_character);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The offending byte starts over: it may begin a valid sequence of its own.
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            emit(replacement_character);
            // i has not moved on this path, so E2 82 41 yields one U+FFFD for the first two bytes
            // and then "A".
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            emit(code_point);
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
        }
    }
    // Input that ends inside a sequence gives a single U+FFFD for the whole unfinished piece.
    if (bytes_needed != 0) {
        emit(replacement_character);
    }
}

// Applies the lead-byte and range rules of decode_utf8 without producing output, so that
// well-formed text can be copied or encoded directly. The two functions must accept the same
// sequences; otherwise to_valid_utf8 would let bytes through that the parser replaces.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t needed = 0;
        unsigned lower = 0x80;
        unsigned upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            lower = lead == 0xE0 ? 0xA0 : 0x80;
            upper = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            lower = lead == 0xF0 ? 0x90 : 0x80;
            upper = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= needed; ++k) {
            if (i + k >= bytes.size()) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(bytes[i + k]);
            if (byte < lower || byte > upper) {
                return false;
            }
            // The narrowed range applies to the first continuation byte alone.
            lower = 0x80;
            upper = 0xBF;
        }
        i += needed + 1;
    }
    return true;
}

using AsciiSet = std::array<bool, 128>;

// Builds the sets by accumulation: what is added before a return reaches every set handled further
// down, so the order of the branches matters. The fragment set leaves early because it contains
// the backtick but not "#", and so cannot serve as a base for the query set.
constexpr AsciiSet make_set(PercentEncodeSet set) {
    AsciiSet bits{};
    for (int c = 0; c < 0x20; ++c) {
        bits[static_cast<std::size_t>(c)] = true;
    }
    bits[0x7F] = true;
    auto add = [&bits](std::string_view chars) {
        for (char c : chars) {
            bits[static_cast<unsigned char>(c)] = true;
        }
    };
    if (set == PercentEncodeSet::c0_control) {
        return bits;
    }
    if (set == PercentEncodeSet::fragment) {
        add(" \"<>`");
        return bits;
    }
    add(" \"#<>");
    if (set == PercentEncodeSet::query) {
        return bits;
    }
    if (set == PercentEncodeSet::special_query) {
        add("'");
        return bits;
    }
    add("?^`{}");
    if (set == PercentEncodeSet::path) {
        return bits;
    }
    add("/:;=@[\\]|");
    if (set == PercentEncodeSet::userinfo) {
        return bits;
    }
    add("$%&+,");
    if (set == PercentEncodeSet::component) {
        return bits;
    }
    add("!'()~");
    return bits;
}

// set_bits indexes this array with the enumerator's value, so the entries must stand in the order
// in which PercentEncodeSet declares them.
constexpr std::array<AsciiSet, 8> encode_sets = {
    make_set(PercentEncodeSet::c0_control),
    make_set(PercentEncodeSet::fragment),
    make_set(PercentEncodeSet::query),
    make_set(PercentEncodeSet::special_query),
    make_set(PercentEncodeSet::path),
    make_set(PercentEncodeSet::userinfo),
    make_set(PercentEncodeSet::component),
    make_set(PercentEncodeSet::application_x_www_form_urlencoded),
};

const AsciiSet& set_bits(PercentEncodeSet set) {
    return encode_sets[static_cast<std::size_t>(set)];
}

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xF]);
}

// Percent-encodes UTF-8 that is known to be valid.
void append_encoded_bytes(std::string& out, std::string_view utf8, const AsciiSet& bits,
                          bool space_as_plus) {
    // Bytes from 0x80 up are encoded without consulting the set, which has just 128 entries. "%"
    // is added only for the component and form sets, so under the other sets an escape already in
    // the text, such as %41, passes through and is not encoded twice.
    for (char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (space_as_plus && byte == ' ') {
            out.push_back('+');
        } else if (byte >= 0x80 || bits[byte]) {
            append_percent_encoded_byte(out, byte);
        } else {
            out.push_back(ch);
        }
    }
}

// Single code point counterpart of append_encoded_bytes, for states that encode while they read.
// U+20AC becomes the bytes E2 82 AC and is written as %E2%82%AC.
void append_encoded_code_point(std::string& out, char32_t c, const AsciiSet& bits) {
    if (c < 0x80) {
        if (bits[c]) {
            append_percent_encoded_byte(out, static_cast<unsigned char>(c));
        } else {
            out.push_back(static_cast<char>(c));
        }
        return;
    }
    // Every non-ASCII byte is in every set.
    std::array<char, 4> utf8{};
    std::size_t length = 0;
    if (c < 0x800) {
        utf8[length++] = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        utf8[length++] = static_cast<char>(0xE0 | (c >> 12));
        utf8[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        utf8[length++] = static_cast<char>(0xF0 | (c >> 18));
        utf8[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    utf8[length++] = static_cast<char>(0x80 | (c & 0x3F));
    for (std::size_t i = 0; i < length; ++i) {
        append_percent_encoded_byte(out, static_cast<unsigned char>(utf8[i]));
    }
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// The drive letter must end the input or be followed by a separator: "C:/x" and "C|" qualify,
// "C:x" does not. The first test also makes both index operations below valid.
bool starts_with_windows_drive_letter(const std::u32string& input, std::size_t from) {
    if (from + 2 > input.size()) {
        return false;
    }
    if (!is_ascii_alpha(input[from]) || (input[from + 1] != ':' && input[from + 1] != '|')) {
        return false;
    }
    if (from + 2 == input.size()) {
        return true;
    }
    const char32_t third = input[from + 2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) !=
            ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Parsing does not decode escapes, so the escaped spellings of a dot have to be recognised here
// too, in either letter case.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
           equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Drops the last segment, except that a file URL whose path is just a drive letter keeps it, so
// ".." cannot climb out of C:. An empty path stays empty, which stops ".." at the root for the
// other schemes.
void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0])) {
        return;
    }
    if (!url.path.empty()) {
        url.path.pop_back();
    }
}

// Counts the bytes that are not continuation bytes. For valid UTF-8 that is the number of code
// points, the unit in which the parser's pointer moves.
std::size_t code_point_length(std::string_view utf8) {
    std::size_t n = 0;
    for (char ch : utf8) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

enum class Outcome { done, failure };

// One run of the basic URL parser. Validation errors are not reported: nothing here acts on them.
class BasicParser {
public:
    // Keeps a reference to the caller's record and writes into it as it goes; record and base must
    // outlive the parser. m_special is taken from the scheme already in the record, which matters
    // when an override starts beyond the scheme states.
    BasicParser(std::u32string input, const Url* base, Url& url,
                std::optional<UrlState> state_override)
        : m_input(std::move(input)), m_base(base), m_url(url), m_override(state_override),
          m_state(state_override.value_or(UrlState::scheme_start)),
          m_special(is_special_scheme(url.scheme)) {}

    Outcome run();

private:
    // The index is signed because the pointer can rest at -1 between two passes. Anything out of
    // range reads as the end of the input.
    [[nodiscard]] char32_t at(std::ptrdiff_t index) const {
        return index >= 0 && static_cast<std::size_t>(index) < m_input.size()
                   ? m_input[static_cast<std::size_t>(index)]
                   : eof_code_point;
    }
    [[nodiscard]] bool remaining_starts_with(char32_t c) const { return at(m_pointer + 1) == c; }
    // Asked for nearly every code point, so kept up to date instead of compared each time.
    [[nodiscard]] bool special() const { return m_special; }
    // Scheme changes go through here; assigning m_url.scheme directly would leave m_special stale
    // and make later states treat backslashes and hosts by the wrong rules.
    void set_scheme(std::string scheme) {
        m_url.scheme = std::move(scheme);
        m_special = is_special_scheme(m_url.scheme);
    }
    [[nodiscard]] bool overridden() const { return m_override.has_value(); }

    // Needs a base. The states that call it are reached with one, or are refused at the top of
    // run().
    void copy_authority_from_base() {
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = m_base->host;
        m_url.port = m_base->port;
    }

    std::u32string m_input;
    // Null when there is no base; states that may run without one test it before use.
    const Url* m_base;
    Url& m_url;
    std::optional<UrlState> m_override;
    UrlState m_state;
    // Holds what the current state has gathered. Each state leaves it empty for the next one,
    // except that file_host hands a drive letter over to path.
    std::string m_buffer; // UTF-8
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    // Set at the first colon found in the credentials. From then on, further text before an "@"
    // belongs to the password, colons included.
    bool m_password_token_seen = false;
    bool m_special = false;
    std::ptrdiff_t m_pointer = 0;
};

Outcome BasicParser::run() {
    const auto end = static_cast<std::ptrdiff_t>(m_input.size());
    const AsciiSet& userinfo_set = set_bits(PercentEncodeSet::userinfo);
    const AsciiSet& path_set = set_bits(PercentEncodeSet::path);
    const AsciiSet& c0_set = set_bits(PercentEncodeSet::c0_control);
    const AsciiSet& fragment_set = set_bits(PercentEncodeSet::fragment);

    // Only a parse with a base reaches these states through the standard's own transitions; a
    // caller that starts in one without a base gets a failure, not a null dereference.
    if (!m_base && (m_state == UrlState::relative || m_state == UrlState::relative_slash ||
                    m_state == UrlState::special_relative_or_authority)) {
        return Outcome::failure;
    }

    // One pass handles one code point in one state, and the increment runs after every pass. A
    // state that wants its successor to see the same code point therefore does --m_pointer, and
    // one that consumes two does ++m_pointer. The end of the input counts as a code point as well,
    // delivered at index `end`, so that each state can finish its component.
    for (;; ++m_pointer) {
        const char32_t c = at(m_pointer);
        switch (m_state) {
        case UrlState::scheme_start:
            if (is_ascii_alpha(c)) {
                m_buffer.push_back(static_cast<char>(ascii_lower(c)));
                m_state = UrlState::scheme;
            } else if (!overridden()) {
                m_state = UrlState::no_scheme;
                --m_pointer;
            } else {
                return Outcome::failure;
            }
            break;

        case UrlState::scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                m_buffer.push_back(static_cast<char>(ascii_lower(c)));
            } else if (c == ':') {
                if (overridden()) {
                    // Under an override the scheme may not cross between special and non-special,
                    // may not become file while credentials or a port are set, and may not change
                    // from file while the host is empty. Such a request is ignored but still
                    // counts as done, so success does not prove that the scheme changed.
                    if (is_special_scheme(m_url.scheme) != is_special_scheme(m_buffer)) {
                        return Outcome::done;
                    }
                    if ((m_url.includes_credentials() || m_url.port) && m_buffer == "file") {
                        return Outcome::done;
                    }
                    if (m_url.scheme == "file" && m_url.host && m_url.host->empty()) {
                        return Outcome::done;
                    }
                }
                set_scheme(m_buffer);
                if (overridden()) {
                    // The port was stored under the old scheme and may be the default of the new
                    // one: changing https with port 80 to http has to drop the 80.
                    if (m_url.port == default_port(m_url.scheme)) {
                        m_url.port.reset();
                    }
                    return Outcome::done;
                }
                m_buffer.clear();
                if (m_url.scheme == "file") {
                    m_state = UrlState::file;
                } else if (special() && m_base && m_base->scheme == m_url.scheme) {
                    m_state = UrlState::special_relative_or_authority;
                } else if (special()) {
                    m_state = UrlState::special_authority_slashes;
                } else if (remaining_starts_with('/')) {
                    m_state = UrlState::path_or_authority;
                    ++m_pointer;
                } else {
                    // Without a "/" after the colon, as in "mailto:x", the rest is kept as one
                    // string in opaque_path and is never split into segments.
                    m_url.has_opaque_path = true;
                    m_url.opaque_path.clear();
                    m_state = UrlState::opaque_path;
                }
            } else if (!overridden()) {
                // What looked like a scheme was not one, as with "a/b", so the gathered letters
                // are discarded and read again as part of a relative reference.
                m_buffer.clear();
                m_state = UrlState::no_scheme;
                m_pointer = -1; // start over from the first code point
            } else {
                return Outcome::failure;
            }
            break;

        case UrlState::no_scheme:
            // With no base there is nothing to resolve against. An opaque path has no segments to
            // resolve against either, so such a base accepts a fragment and nothing else.
            if (!m_base || (m_base->has_opaque_path && c != '#')) {
                return Outcome::failure;
            }
            if (m_base->has_opaque_path) {
                set_scheme(m_base->scheme);
                m_url.has_opaque_path = true;
                m_url.opaque_path = m_base->opaque_path;
                m_url.query = m_base->query;
                m_url.fragment = std::string();
                m_state = UrlState::fragment;
            } else if (m_base->scheme != "file") {
                m_state = UrlState::relative;
                --m_pointer;
            } else {
                m_state = UrlState::file;
                --m_pointer;
            }
            break;

        case UrlState::special_relative_or_authority:
            if (c == '/' && remaining_starts_with('/')) {
                m_state = UrlState::special_authority_ignore_slashes;
                ++m_pointer;
            } else {
                m_state = UrlState::relative;
                --m_pointer;
            }
            break;

        case UrlState::path_or_authority:
            if (c == '/') {
                m_state = UrlState::authority;
            } else {
                m_state = UrlState::path;
                --m_pointer;
            }
            break;

        case UrlState::relative:
            set_scheme(m_base->scheme);
            if (c == '/' || (special() && c == '\\')) {
                m_state = UrlState::relative_slash;
            } else {
                copy_authority_from_base();
                m_url.path = m_base->path;
                m_url.query = m_base->query;
                if (c == '?') {
                    m_url.query = std::string();
                    m_state = UrlState::query;
                } else if (c == '#') {
                    m_url.fragment = std::string();
                    m_state = UrlState::fragment;
                } else if (c != eof_code_point) {
                    m_url.query.reset();
                    shorten_path(m_url);
                    m_state = UrlState::path;
                    --m_pointer;
                }
            }
            break;

        case UrlState::relative_slash:
            if (special() && (c == '/' || c == '\\')) {
                m_state = UrlState::special_authority_ignore_slashes;
            } else if (c == '/') {
                m_state = UrlState::authority;
            } else {
                copy_authority_from_base();
                m_state = UrlState::path;
                --m_pointer;
            }
            break;

        case UrlState::special_authority_slashes:
            if (c == '/' && remaining_starts_with('/')) {
                m_state = UrlState::special_authority_ignore_slashes;
                ++m_pointer;
            } else {
                // The slashes are optional for special schemes. The next state skips however many
                // there are, so "http:h" and "http:/h" both arrive at the host h.
                m_state = UrlState::special_authority_ignore_slashes;
                --m_pointer;
            }
            break;

        case UrlState::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                m_state = UrlState::authority;
                --m_pointer;
            }
            break;

        case UrlState::authority:
            if (c == '@') {
                if (m_at_sign_seen) {
                    // The previous "@" turned out to be part of the credentials, so it is put back
                    // in escaped form. In "user:pa@ss@h" the first "@" stores user and pa, and the
                    // second appends %40ss, which makes the password pa%40ss.
                    m_buffer.insert(0, "%40");
                }
                m_at_sign_seen = true;
                // Percent-encoding works code point by code point, so the buffer can be encoded
                // in two pieces split at the first colon that starts the password.
                std::string_view rest = m_buffer;
                if (!m_password_token_seen) {
                    // If there is no colon, substr(0, npos) takes the whole buffer for the
                    // username and nothing is left for the password.
                    const auto colon = rest.find(':');
                    append_encoded_bytes(m_url.username, rest.substr(0, colon), userinfo_set,
                                         false);
                    if (colon == std::string_view::npos) {
                        rest = {};
                    } else {
                        m_password_token_seen = true;
                        rest = rest.substr(colon + 1);
                    }
                }
                append_encoded_bytes(m_url.password, rest, userinfo_set, false);
                m_buffer.clear();
            } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' ||
                       (special() && c == '\\')) {
                if (m_at_sign_seen && m_buffer.empty()) {
                    return Outcome::failure;
                }
                m_pointer -= static_cast<std::ptrdiff_t>(code_point_length(m_buffer)) + 1;
                m_buffer.clear();
                m_state = UrlState::host;
            } else {
                append_utf8(m_buffer, c);
            }
            break;

        case UrlState::host:
        case UrlState::hostname:
            // File URLs have host rules of their own, such as accepting an empty host, so an
            // override is redirected to the state that applies them.
            if (overridden() && m_url.scheme == "file") {
                --m_pointer;
                m_state = UrlState::file_host;
            } else if (c == ':' && !m_inside_brackets) {
                // A colon inside brackets belongs to the address, so in "[::1]:80" only the last
                // colon gets here. A port without a host in front of it is refused.
                if (m_buffer.empty()) {
                    return Outcome::failure;
                }
                if (m_override == UrlState::hostname) {
                    return Outcome::failure;
                }
                auto host = parse_host(m_buffer, !special());
                if (!host) {
                    return Outcome::failure;
                }
                m_url.host = std::move(*host);
                m_buffer.clear();
                m_state = UrlState::port;
            } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' ||
                       (special() && c == '\\')) {
                --m_pointer;
                // An empty host is refused for special schemes, while for others it goes on to
                // parse_host. Under an override it is also refused as long as the record has
                // credentials or a port, which would otherwise be left without a host.
                if (special() && m_buffer.empty()) {
                    return Outcome::failure;
                }
                if (overridden() && m_buffer.empty() &&
                    (m_url.includes_credentials() || m_url.port)) {
                    return Outcome::failure;
                }
                auto host = parse_host(m_buffer, !special());
                if (!host) {
                    return Outcome::failure;
                }
                m_url.host = std::move(*host);
                m_buffer.clear();
                m_state = UrlState::path_start;
                if (overridden()) {
                    return Outcome::done;
                }
            } else {
                if (c == '[') {
                    m_inside_brackets = true;
                } else if (c == ']') {
                    m_inside_brackets = false;
                }
                append_utf8(m_buffer, c);
            }
            break;

        case UrlState::port:
            if (is_ascii_digit(c)) {
                m_buffer.push_back(static_cast<char>(c));
            } else if (c == eof_code_point || c == '/' || c == '?' || c == '#' ||
                       (special() && c == '\\') || overridden()) {
                if (!m_buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char digit : m_buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        // Testing after every digit keeps the 32-bit value from wrapping on a long
                        // run of digits. 65536 fails at its last digit, while 00080 is simply 80.
                        if (port > 0xFFFF) {
                            return Outcome::failure;
                        }
                    }
                    const auto value = static_cast<std::uint16_t>(port);
                    if (default_port(m_url.scheme) == value) {
                        m_url.port.reset();
                    } else {
                        m_url.port = value;
                    }
                    m_buffer.clear();
                    if (overridden()) {
                        return Outcome::done;
                    }
                }
                if (overridden()) {
                    return Outcome::failure;
                }
                m_state = UrlState::path_start;
                --m_pointer;
            } else {
                return Outcome::failure;
            }
            break;

        case UrlState::file:
            set_scheme("file");
            m_url.host = std::string();
            if (c == '/' || c == '\\') {
                m_state = UrlState::file_slash;
            } else if (m_base && m_base->scheme == "file") {
                m_url.host = m_base->host;
                m_url.path = m_base->path;
                m_url.query = m_base->query;
                if (c == '?') {
                    m_url.query = std::string();
                    m_state = UrlState::query;
                } else if (c == '#') {
                    m_url.fragment = std::string();
                    m_state = UrlState::fragment;
                } else if (c != eof_code_point) {
                    m_url.query.reset();
                    // A reference that names its own drive, such as "file:C:/x", replaces the
                    // base's path altogether. Any other one drops the base's last segment and
                    // continues from there.
                    if (!starts_with_windows_drive_letter(m_input,
                                                          static_cast<std::size_t>(m_pointer))) {
                        shorten_path(m_url);
                    } else {
                        m_url.path.clear();
                    }
                    m_state = UrlState::path;
                    --m_pointer;
                }
            } else {
                m_state = UrlState::path;
                --m_pointer;
            }
            break;

        case UrlState::file_slash:
            if (c == '/' || c == '\\') {
                m_state = UrlState::file_host;
            } else {
                if (m_base && m_base->scheme == "file") {
                    m_url.host = m_base->host;
                    if (!starts_with_windows_drive_letter(m_input,
                                                          static_cast<std::size_t>(m_pointer)) &&
                        !m_base->path.empty() &&
                        is_normalized_windows_drive_letter(m_base->path[0])) {
                        m_url.path.push_back(m_base->path[0]);
                    }
                }
                m_state = UrlState::path;
                --m_pointer;
            }
            break;

        case UrlState::file_host:
            if (c == eof_code_point || c == '/' || c == '\\' || c == '?' || c == '#') {
                --m_pointer;
                if (!overridden() && is_windows_drive_letter(m_buffer)) {
                    // The drive letter stays in the buffer and becomes the first path segment.
                    m_state = UrlState::path;
                } else if (m_buffer.empty()) {
                    m_url.host = std::string();
                    if (overridden()) {
                        return Outcome::done;
                    }
                    m_state = UrlState::path_start;
                } else {
                    auto host = parse_host(m_buffer, !special());
                    if (!host) {
                        return Outcome::failure;
                    }
                    if (*host == "localhost") {
                        host->clear();
                    }
                    m_url.host = std::move(*host);
                    if (overridden()) {
                        return Outcome::done;
                    }
                    m_buffer.clear();
                    m_state = UrlState::path_start;
                }
            } else {
                append_utf8(m_buffer, c);
            }
            break;

        case UrlState::path_start:
            if (special()) {
                m_state = UrlState::path;
                if (c != '/' && c != '\\') {
                    --m_pointer;
                }
            } else if (!overridden() && c == '?') {
                m_url.query = std::string();
                m_state = UrlState::query;
            } else if (!overridden() && c == '#') {
                m_url.fragment = std::string();
                m_state = UrlState::fragment;
            } else if (c != eof_code_point) {
                m_state = UrlState::path;
                if (c != '/') {
                    --m_pointer;
                }
            } else if (overridden() && !m_url.host) {
                // An empty input under an override still leaves a URL without a host with one
                // empty segment, so its pathname is "/".
                m_url.path.emplace_back();
            }
            break;

        case UrlState::path:
            if (c == eof_code_point || c == '/' || (special() && c == '\\') ||
                (!overridden() && (c == '?' || c == '#'))) {
                // The buffer now holds one complete segment, and `slash` tells whether another
                // follows. When none does, a dot segment must still leave an empty last segment to
                // keep the trailing slash: /a/b/.. becomes [a, ""] and reads "/a/", while
                // /a/b/../c becomes [a, c].
                const bool slash = c == '/' || (special() && c == '\\');
                if (is_double_dot_segment(m_buffer)) {
                    shorten_path(m_url);
                    if (!slash) {
                        m_url.path.emplace_back();
                    }
                } else if (is_single_dot_segment(m_buffer)) {
                    if (!slash) {
                        m_url.path.emplace_back();
                    }
                } else {
                    if (m_url.scheme == "file" && m_url.path.empty() &&
                        is_windows_drive_letter(m_buffer)) {
                        // Stores "C|" as "C:", the one spelling that shorten_path recognises and
                        // protects. This applies to the first segment of a file URL alone.
                        m_buffer[1] = ':';
                    }
                    m_url.path.push_back(std::move(m_buffer));
                }
                // Required even after the move above, since a moved-from string is valid but its
                // content is unspecified.
                m_buffer.clear();
                if (c == '?') {
                    m_url.query = std::string();
                    m_state = UrlState::query;
                } else if (c == '#') {
                    m_url.fragment = std::string();
                    m_state = UrlState::fragment;
                }
            } else {
                append_encoded_code_point(m_buffer, c, path_set);
            }
            break;

        case UrlState::opaque_path:
            if (c == '?') {
                m_url.query = std::string();
                m_state = UrlState::query;
            } else if (c == '#') {
                m_url.fragment = std::string();
                m_state = UrlState::fragment;
            } else if (c == ' ') {
                // A space right before the query or fragment would be lost to trimming when the
                // serialisation is parsed again.
                if (remaining_starts_with('?') || remaining_starts_with('#')) {
                    m_url.opaque_path += "%20";
                } else {
                    m_url.opaque_path.push_back(' ');
                }
            } else if (c != eof_code_point) {
                append_encoded_code_point(m_url.opaque_path, c, c0_set);
            }
            break;

        case UrlState::query:
            if ((!overridden() && c == '#') || c == eof_code_point) {
                // Every transition into this state sets the query beforehand, so it is missing
                // only when an override starts here.
                if (!m_url.query) {
                    m_url.query = std::string();
                }
                // The text is appended to what the record already holds, so an override that
                // starts here with an old query in place extends that query. For special schemes
                // the apostrophe is encoded too.
                append_encoded_bytes(
                    *m_url.query, m_buffer,
                    set_bits(special() ? PercentEncodeSet::special_query : PercentEncodeSet::query),
                    false);
                m_buffer.clear();
                if (c == '#') {
                    m_url.fragment = std::string();
                    m_state = UrlState::fragment;
                }
            } else {
                append_utf8(m_buffer, c);
            }
            break;

        case UrlState::fragment:
            if (c != eof_code_point) {
                // As with the query, the transitions into this state create the fragment, and it
                // can be absent only when an override starts here.
                if (!m_url.fragment) {
                    m_url.fragment = std::string();
                }
                append_encoded_code_point(*m_url.fragment, c, fragment_set);
            }
            break;
        }
        // Ends the run only if this pass left the pointer at the end. A state that stepped back
        // from there stands at end - 1, so its successor still gets a pass with the end-of-input
        // code point.
        if (m_pointer >= end) {
            return Outcome::done;
        }
    }
}

bool is_tab_or_newline(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Tabs and newlines are removed wherever they stand, so no state has to expect them: a line break
// in the middle of "http" does not matter. Trimming is optional because, under an override, outer
// spaces belong to the component being set.
std::u32string prepare_input(std::string_view input, bool trim) {
    if (trim) {
        // C0 controls and space are single bytes below 0x21, and no byte of a multi-byte
        // sequence (nor any byte that decodes to U+FFFD) is, so trimming the bytes is the same as
        // trimming the code points.
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
            input.remove_prefix(1);
        }
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
            input.remove_suffix(1);
        }
    }
    std::u32string code_points;
    code_points.reserve(input.size());
    decode_utf8(input, [&](char32_t c) {
        if (!is_tab_or_newline(c)) {
            code_points.push_back(c);
        }
    });
    return code_points;
}

} // namespace

namespace detail {

// Splits the code point into 6-bit groups behind a lead byte that tells the length: U+00E9 becomes
// C3 A9. The value must not exceed U+10FFFF, so the parser sorts out eof_code_point before it
// calls this.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    // A first estimate only: an invalid byte can grow into the three bytes of U+FFFD, in which
    // case the string reallocates.
    out.reserve(bytes.size());
    decode_utf8(bytes, [&](char32_t c) { append_utf8(out, c); });
    return out;
}

} // namespace detail

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// file is special yet has no default port, so it falls through to nullopt along with the schemes
// not named here.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

std::string percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus) {
    std::string out;
    out.reserve(input.size());
    if (is_valid_utf8(input)) {
        append_encoded_bytes(out, input, set_bits(set), space_as_plus);
    } else {
        // Ill-formed input is repaired before encoding, so a bad byte such as FF comes out as
        // %EF%BF%BD and not as %FF.
        append_encoded_bytes(out, to_valid_utf8(input), set_bits(set), space_as_plus);
    }
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto byte = static_cast<unsigned char>(input[i]);
        // Both digits must lie inside the input, so a trailing "%4" is copied unchanged, as is
        // "%zz". Decoded output is not scanned again: %2541 gives %41.
        if (byte == '%' && i + 2 < input.size() &&
            is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(
                static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                  hex_value(static_cast<unsigned char>(input[i + 2]))));
            i += 2;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::string percent_decode_utf8_lossy(std::string_view input) {
    // The repair has to follow the decoding, because escapes can spell out any byte: %FF decodes
    // to a lone FF, which then becomes U+FFFD.
    return to_valid_utf8(percent_decode(input));
}

bool Url::is_special() const {
    return is_special_scheme(scheme);
}

bool Url::includes_credentials() const {
    return !username.empty() || !password.empty();
}

std::string Url::href(bool exclude_fragment) const {
    std::string out = scheme;
    out.push_back(':');
    // The test is for presence, not content: an empty host still writes "//", whereas a missing
    // one writes nothing.
    if (host) {
        out += "//";
        if (includes_credentials()) {
            out += username;
            if (!password.empty()) {
                out.push_back(':');
                out += password;
            }
            out.push_back('@');
        }
        out += *host;
        if (port) {
            out.push_back(':');
            out += std::to_string(*port);
        }
    }
    // Without a host, a path such as ["", "x"] would print as "//x" right after the scheme and be
    // read back as the host x. The "/." in front prevents that, and the parser drops it again as a
    // single-dot segment.
    if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) {
        out += "/.";
    }
    out += pathname();
    if (query) {
        out.push_back('?');
        out += *query;
    }
    if (!exclude_fragment && fragment) {
        out.push_back('#');
        out += *fragment;
    }
    return out;
}

Origin Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse_url(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
            return inner->origin();
        }
        return Origin{};
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
        scheme == "ftp") {
        Origin result;
        result.opaque = false;
        result.scheme = scheme;
        result.host = host.value_or(std::string());
        // The parser has already removed default ports, so same_origin can compare this field
        // directly without working out the port in effect.
        result.port = port;
        return result;
    }
    // file: and every other scheme get a fresh opaque origin.
    return Origin{};
}

std::string Url::protocol() const {
    return scheme + ":";
}

std::string Url::hostname() const {
    return host.value_or(std::string());
}

std::string Url::host_and_port() const {
    if (!host) {
        return {};
    }
    if (!port) {
        return *host;
    }
    return *host + ":" + std::to_string(*port);
}

std::string Url::port_string() const {
    return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
    if (has_opaque_path) {
        return opaque_path;
    }
    // Every segment brings its own leading slash, so [a, ""] gives "/a/" and a path with no
    // segments gives an empty string.
    std::string out;
    for (const auto& segment : path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string Url::search() const {
    // An empty query reads the same as a missing one here, although href() keeps them apart by
    // writing a bare "?".
    if (!query || query->empty()) {
        return {};
    }
    return "?" + *query;
}

std::string Url::hash() const {
    if (!fragment || fragment->empty()) {
        return {};
    }
    return "#" + *fragment;
}

std::string Origin::serialize() const {
    if (opaque) {
        return "null";
    }
    std::string out = scheme + "://" + host;
    if (port) {
        out.push_back(':');
        out += std::to_string(*port);
    }
    return out;
}

bool Origin::same_origin(const Origin& other) const {
    // An opaque origin equals nothing, not even itself. Comparing serialised forms would give a
    // different answer, since every opaque origin serialises to "null".
    if (opaque || other.opaque) {
        return false;
    }
    return scheme == other.scheme && host == other.host && port == other.port;
}

Result<Url> parse_url(std::string_view input, const Url* base) {
    Url url;
    BasicParser parser(prepare_input(input, true), base, url, std::nullopt);
    // The record is local, so whatever a failed run had already written to it is discarded.
    if (parser.run() == Outcome::failure) {
        return fail("invalid URL");
    }
    return url;
}

// Works on the caller's record without a base, and does not roll back on failure. With the host
// state and the input "h:99999", the host h has already been stored by the time the port is
// refused, so a caller that needs all or nothing must parse into a copy.
bool parse_url_with_override(std::string_view input, Url& url, UrlState state_override) {
    BasicParser parser(prepare_input(input, false), nullptr, url, state_override);
    return parser.run() == Outcome::done;
}

} // namespace velta::web
