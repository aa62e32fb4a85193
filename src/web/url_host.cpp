#include "web/url.hpp"
#include "web/url_internal.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <idn2.h>
#include <memory>
#include <string>
#include <vector>

// The WHATWG URL Standard's host parser: IPv6, IPv4 (with its hex, octal and short forms), opaque
// hosts, and domains through UTS #46 ToASCII. libidn2 does the UTS #46 mapping, normalisation and
// validity checks; the label splitting, the Punycode of "xn--" labels and the parts where the URL
// Standard relaxes UTS #46 (CheckHyphens and VerifyDnsLength off) are done here.

namespace velta::web {

using detail::append_utf8;

namespace {

bool is_ascii_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(unsigned char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned hex_value(unsigned char c) {
    if (is_ascii_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10U;
    }
    return c - 'A' + 10U;
}
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string ascii_lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- Punycode (RFC 3492), for the labels libidn2 is not asked to convert whole ----

constexpr std::uint32_t puny_base = 36;
constexpr std::uint32_t puny_tmin = 1;
constexpr std::uint32_t puny_tmax = 26;
constexpr std::uint32_t puny_skew = 38;
constexpr std::uint32_t puny_damp = 700;
constexpr std::uint32_t puny_initial_bias = 72;
constexpr std::uint32_t puny_initial_n = 128;
constexpr std::uint32_t puny_max = 0x7FFFFFFF;

std::uint32_t puny_adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
    delta = first_time ? delta / puny_damp : delta / 2;
    delta += delta / num_points;
    std::uint32_t k = 0;
    while (delta > ((puny_base - puny_tmin) * puny_tmax) / 2) {
        delta /= puny_base - puny_tmin;
        k += puny_base;
    }
    return k + (puny_base - puny_tmin + 1) * delta / (delta + puny_skew);
}

std::uint32_t puny_threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) {
        return puny_tmin;
    }
    if (k >= bias + puny_tmax) {
        return puny_tmax;
    }
    return k - bias;
}

char puny_digit(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    std::size_t start = 0;
    if (const auto last_dash = input.rfind('-'); last_dash != std::string_view::npos) {
        for (std::size_t i = 0; i < last_dash; ++i) {
            output.push_back(static_cast<unsigned char>(input[i]));
        }
        start = last_dash + 1;
    }
    std::uint32_t n = puny_initial_n;
    std::uint32_t i = 0;
    std::uint32_t bias = puny_initial_bias;
    for (std::size_t in = start; in < input.size();) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = puny_base;; k += puny_base) {
            if (in >= input.size()) {
                return std::nullopt;
            }
            const auto c = static_cast<unsigned char>(input[in++]);
            std::uint32_t digit = 0;
            if (c >= 'a' && c <= 'z') {
                digit = c - 'a';
            } else if (c >= 'A' && c <= 'Z') {
                digit = c - 'A';
            } else if (c >= '0' && c <= '9') {
                digit = c - '0' + 26U;
            } else {
                return std::nullopt;
            }
            if (digit > (puny_max - i) / w) {
                return std::nullopt;
            }
            i += digit * w;
            const std::uint32_t t = puny_threshold(k, bias);
            if (digit < t) {
                break;
            }
            if (w > puny_max / (puny_base - t)) {
                return std::nullopt;
            }
            w *= puny_base - t;
        }
        const auto count = static_cast<std::uint32_t>(output.size() + 1);
        bias = puny_adapt(i - old_i, count, old_i == 0);
        if (i / count > puny_max - n) {
            return std::nullopt;
        }
        n += i / count;
        i %= count;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
            return std::nullopt;
        }
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

std::optional<std::string> punycode_encode(const std::u32string& input) {
    std::string output;
    for (char32_t c : input) {
        if (c < 0x80) {
            output.push_back(static_cast<char>(c));
        }
    }
    const auto basic_count = static_cast<std::uint32_t>(output.size());
    std::uint32_t handled = basic_count;
    if (basic_count > 0) {
        output.push_back('-');
    }
    std::uint32_t n = puny_initial_n;
    std::uint32_t delta = 0;
    std::uint32_t bias = puny_initial_bias;
    while (handled < input.size()) {
        std::uint32_t m = puny_max;
        for (char32_t c : input) {
            if (c >= n && c < m) {
                m = c;
            }
        }
        if (m - n > (puny_max - delta) / (handled + 1)) {
            return std::nullopt;
        }
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0) {
                return std::nullopt;
            }
            if (c == n) {
                std::uint32_t q = delta;
                for (std::uint32_t k = puny_base;; k += puny_base) {
                    const std::uint32_t t = puny_threshold(k, bias);
                    if (q < t) {
                        break;
                    }
                    output.push_back(puny_digit(t + (q - t) % (puny_base - t)));
                    q = (q - t) / (puny_base - t);
                }
                output.push_back(puny_digit(q));
                bias = puny_adapt(delta, handled + 1, handled == basic_count);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return output;
}

std::u32string utf8_to_code_points(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 1;
        char32_t c = lead;
        if (lead >= 0xF0) {
            len = 4;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            len = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            len = 2;
            c = lead & 0x1F;
        }
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

// ---- UTS #46 ToASCII as the URL Standard's domain parser runs it (beStrict false) ----

struct Idn2Result {
    int code = IDN2_OK;
    std::string output;
};

Idn2Result idn2_lookup(const std::string& input, int flags) {
    uint8_t* raw = nullptr;
    Idn2Result result;
    result.code = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), &raw, flags);
    const std::unique_ptr<uint8_t, decltype(&idn2_free)> owned(raw, &idn2_free);
    if (result.code == IDN2_OK && raw != nullptr) {
        result.output = reinterpret_cast<const char*>(raw);
    }
    return result;
}

// The longest label handed to libidn2 or decoded from Punycode here. libidn2 refuses labels past
// 63 octets in any case, and the bound keeps Punycode decoding (quadratic in the worst case) cheap
// on hostile input.
constexpr std::size_t max_unicode_label = 1024;

// Maps one label without hyphen-minus through libidn2 and returns its Unicode form: the mapped,
// normalised and validated code points.
std::optional<std::u32string> map_hyphen_free_piece(const std::string& piece) {
    if (is_ascii(piece)) {
        return utf8_to_code_points(ascii_lowercase(piece));
    }
    const Idn2Result result = idn2_lookup(piece, IDN2_NONTRANSITIONAL);
    if (result.code != IDN2_OK) {
        return std::nullopt;
    }
    const std::string_view ascii = result.output;
    if (!ascii.starts_with("xn--")) {
        return utf8_to_code_points(ascii);
    }
    return punycode_decode(ascii.substr(4));
}

// Converts one label that holds non-ASCII code points. libidn2 checks hyphens the IDNA2008 way
// (no leading, trailing or third-and-fourth-position "-"), which the URL Standard switches off; a
// label it refuses for that reason alone is mapped piece by piece between its hyphens (a
// hyphen-minus maps to itself and never composes) and encoded here.
std::optional<std::string> unicode_label_to_ascii(const std::string& label) {
    if (label.size() > max_unicode_label || label.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const Idn2Result whole = idn2_lookup(label, IDN2_NONTRANSITIONAL);
    if (whole.code == IDN2_OK) {
        return whole.output;
    }
    if (whole.code != IDN2_2HYPHEN && whole.code != IDN2_HYPHEN_STARTEND) {
        return std::nullopt;
    }
    std::u32string mapped;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = label.find('-', start);
        const std::string piece =
            label.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (!piece.empty()) {
            auto code_points = map_hyphen_free_piece(piece);
            if (!code_points) {
                return std::nullopt;
            }
            mapped += *code_points;
        }
        if (dash == std::string::npos) {
            break;
        }
        mapped.push_back(U'-');
        start = dash + 1;
    }
    bool all_ascii = true;
    for (char32_t c : mapped) {
        all_ascii = all_ascii && c < 0x80;
    }
    if (all_ascii) {
        std::string out;
        for (char32_t c : mapped) {
            out.push_back(static_cast<char>(c));
        }
        return out;
    }
    auto encoded = punycode_encode(mapped);
    if (!encoded) {
        return std::nullopt;
    }
    return "xn--" + *encoded;
}

// An "xn--" label must decode to a non-ASCII label that is already in its mapped, normalised and
// valid form, which is exactly when converting it back gives the same label.
bool is_valid_a_label(const std::string& label) {
    if (label.size() > max_unicode_label) {
        return false;
    }
    const auto decoded = punycode_decode(std::string_view(label).substr(4));
    if (!decoded || decoded->empty()) {
        return false;
    }
    bool all_ascii = true;
    std::string utf8;
    for (char32_t c : *decoded) {
        all_ascii = all_ascii && c < 0x80;
        append_utf8(utf8, c);
    }
    if (all_ascii) {
        return false;
    }
    const auto again = unicode_label_to_ascii(utf8);
    return again && *again == label;
}

// Label separators UTS #46 maps to U+002E FULL STOP: U+3002, U+FF0E and U+FF61.
std::size_t separator_length(std::string_view s, std::size_t i) {
    if (s[i] == '.') {
        return 1;
    }
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1")) {
        return 3;
    }
    return 0;
}

std::optional<std::string> lenient_to_ascii(std::string_view domain) {
    std::string out;
    std::string label;
    auto finish_label = [&]() -> bool {
        if (is_ascii(label)) {
            std::string lower = ascii_lowercase(label);
            if (lower.starts_with("xn--") && !is_valid_a_label(lower)) {
                return false;
            }
            out += lower;
        } else {
            auto ascii = unicode_label_to_ascii(label);
            if (!ascii) {
                return false;
            }
            out += *ascii;
        }
        label.clear();
        return true;
    };
    for (std::size_t i = 0; i < domain.size();) {
        if (const std::size_t sep = separator_length(domain, i); sep != 0) {
            if (!finish_label()) {
                return std::nullopt;
            }
            out.push_back('.');
            i += sep;
        } else {
            label.push_back(domain[i]);
            ++i;
        }
    }
    if (!finish_label()) {
        return std::nullopt;
    }
    return out;
}

// ---- IPv4 ----

struct Ipv4Number {
    std::uint64_t value = 0; // saturates just above 2^32, which every caller treats as too large
};

constexpr std::uint64_t ipv4_saturation = (std::uint64_t{1} << 32) + 1;

std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    Ipv4Number number;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = hex_value(c);
        } else if ((radix == 10 && is_ascii_digit(c)) || (radix == 8 && c >= '0' && c <= '7')) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        number.value = std::min(number.value * radix + digit, ipv4_saturation);
    }
    return number;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

bool ends_in_a_number(std::string_view input) {
    if (input.ends_with('.')) {
        input.remove_suffix(1);
    }
    const auto dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    if (last.empty()) {
        return false;
    }
    bool all_digits = true;
    for (char c : last) {
        all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    }
    return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(number->value);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        return std::nullopt;
    }
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        ipv4 += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) {
            out.push_back('.');
        }
    }
    return out;
}

// ---- IPv6 ----

using Ipv6Address = std::array<std::uint16_t, 8>;

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto c = [&](std::size_t at) -> int {
        return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
    };
    if (c(pointer) == ':') {
        if (c(pointer + 1) != ':') {
            return std::nullopt;
        }
        pointer += 2;
        compress = ++piece_index;
    }
    while (c(pointer) != -1) {
        if (piece_index == 8) {
            return std::nullopt;
        }
        if (c(pointer) == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && c(pointer) != -1 &&
               is_ascii_hex_digit(static_cast<unsigned char>(c(pointer)))) {
            value = value * 0x10 + hex_value(static_cast<unsigned char>(c(pointer)));
            ++pointer;
            ++length;
        }
        if (c(pointer) == '.') {
            if (length == 0) {
                return std::nullopt;
            }
            pointer -= length;
            if (piece_index > 6) {
                return std::nullopt;
            }
            int numbers_seen = 0;
            while (c(pointer) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (c(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                if (c(pointer) == -1 || !is_ascii_digit(static_cast<unsigned char>(c(pointer)))) {
                    return std::nullopt;
                }
                while (c(pointer) != -1 && is_ascii_digit(static_cast<unsigned char>(c(pointer)))) {
                    const int number = c(pointer) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) {
                        return std::nullopt;
                    }
                    ++pointer;
                }
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece_index;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (c(pointer) == ':') {
            ++pointer;
            if (c(pointer) == -1) {
                return std::nullopt;
            }
        } else if (c(pointer) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces is compressed.
    std::optional<std::size_t> compress;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) {
            ++j;
        }
        if (j - i > longest) {
            longest = j - i;
            compress = i;
        }
        i = j;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        std::uint16_t v = address[i];
        do {
            piece.insert(piece.begin(), hex[v & 0xF]);
            v = static_cast<std::uint16_t>(v >> 4);
        } while (v != 0);
        out += piece;
        if (i != 7) {
            out.push_back(':');
        }
    }
    out.push_back(']');
    return out;
}

// UTS #46 VerifyDnsLength, which libidn2 leaves out: 1 to 253 octets without the root label, and
// each label 1 to 63 octets.
bool fits_dns_lengths(std::string_view domain) {
    if (domain.ends_with('.')) {
        domain.remove_suffix(1);
    }
    if (domain.empty() || domain.size() > 253) {
        return false;
    }
    for (const auto label : split_on_dots(domain)) {
        if (label.empty() || label.size() > 63) {
            return false;
        }
    }
    return true;
}

// UseSTD3ASCIIRules and CheckHyphens for the ASCII labels, which libidn2 passes through unchecked
// ("xn--" labels it decodes and checks itself).
bool follows_ascii_label_rules(std::string_view domain) {
    for (const auto label : split_on_dots(domain)) {
        if (label.starts_with("xn--")) {
            continue;
        }
        for (char c : label) {
            if (!((c >= 'a' && c <= 'z') || is_ascii_digit(static_cast<unsigned char>(c)) ||
                  c == '-')) {
                return false;
            }
        }
        if (label.starts_with('-') || label.ends_with('-') ||
            (label.size() >= 4 && label.substr(2, 2) == "--")) {
            return false;
        }
    }
    return true;
}

Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
            return fail("invalid code point in host");
        }
    }
    return percent_encode(input, PercentEncodeSet::c0_control);
}

} // namespace

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    const std::string domain_utf8 = detail::to_valid_utf8(domain);
    std::string result;
    if (be_strict) {
        // libidn2 drops some STD3-disallowed ASCII (such as "_") instead of refusing it.
        for (char ch : domain_utf8) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80 && !is_ascii_digit(c) && !(c >= 'a' && c <= 'z') &&
                !(c >= 'A' && c <= 'Z') && c != '-' && c != '.') {
                return fail("invalid domain");
            }
        }
        const Idn2Result strict =
            idn2_lookup(domain_utf8, IDN2_NONTRANSITIONAL | IDN2_USE_STD3_ASCII_RULES);
        if (strict.code != IDN2_OK) {
            return fail(std::string("invalid domain: ") + idn2_strerror(strict.code));
        }
        result = strict.output;
        if (!fits_dns_lengths(result) || !follows_ascii_label_rules(result)) {
            return fail("domain too long, or with an empty or too long label");
        }
    } else if (is_ascii(domain_utf8)) {
        // The URL Standard keeps ASCII domains as they are, lowercased, whatever UTS #46 thinks
        // of them.
        result = ascii_lowercase(domain_utf8);
    } else {
        auto ascii = lenient_to_ascii(domain_utf8);
        if (!ascii) {
            return fail("invalid internationalized domain");
        }
        result = std::move(*ascii);
    }
    if (result.empty()) {
        return fail("empty domain");
    }
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return fail("forbidden code point in domain");
        }
    }
    return result;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2) {
            return fail("unclosed IPv6 address");
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return fail("invalid IPv6 address");
        }
        return serialize_ipv6(*address);
    }
    if (is_opaque) {
        return parse_opaque_host(input);
    }
    if (input.empty()) {
        return fail("empty host");
    }
    const std::string domain = percent_decode_utf8_lossy(input);
    auto ascii_domain = domain_to_ascii(domain, false);
    if (!ascii_domain) {
        return ascii_domain;
    }
    if (ends_in_a_number(*ascii_domain)) {
        const auto ipv4 = parse_ipv4(*ascii_domain);
        if (!ipv4) {
            return fail("invalid IPv4 address");
        }
        return serialize_ipv4(*ipv4);
    }
    return ascii_domain;
}

} // namespace velta::web
