/*
 * Turns host text into one canonical string. parse_host tries bracketed IPv6 first, then the
 * opaque form, and otherwise percent-decodes the text and hands it to domain_to_ascii. The ASCII
 * result, not the raw input, decides between a domain and an IPv4 address, so the order of these
 * steps matters. The address parsers yield binary values from which the serializers rebuild text,
 * so different spellings of one address come out equal. The only shared state is the pair of ICU
 * processors held by uts46.
 */
#include "web/url.hpp"
#include "web/url_internal.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <unicode/uidna.h>
#include <vector>

// The WHATWG URL Standard's host parser: IPv6, IPv4 (with its hex, octal and short forms), opaque
// hosts, and domains through UTS #46 ToASCII. ICU does the UTS #46 mapping, normalisation,
// Punycode and validity checks; the errors of the checks the URL Standard switches off
// (CheckHyphens and VerifyDnsLength) are ignored here.

namespace velta::web {

namespace {

bool is_ascii_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(unsigned char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Requires a hex digit: anything that is neither a digit nor a lowercase letter is taken to be 'A'
// to 'F' without a check.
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

// Bytes of 0x80 and above occur in UTF-8 only within non-ASCII characters. The cast matters
// because plain char may be signed, which would make such bytes negative.
bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// '%' is absent from this list, so an opaque host may keep its percent escapes; the domain check
// below adds it.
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

// Applied after percent-decoding, so a '%' found here is a literal one: "a%2541" decodes once to
// "a%41" and is then refused.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

struct Ipv4Number {
    std::uint64_t value = 0; // saturates just above 2^32, which every caller treats as too large
};

// Larger than any limit parse_ipv4 applies, yet small enough that multiplying by 16 and adding a
// digit cannot overflow 64 bits.
constexpr std::uint64_t ipv4_saturation = (std::uint64_t{1} << 32) + 1;

std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    // The hex prefix has to be tested before the octal one, since both begin with '0'. "0x10"
    // gives 16, "010" gives 8, and a lone "0" stays decimal. A bare "0x" leaves no digits to read
    // and yields 0.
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
        // Clamping instead of returning early keeps the loop checking the remaining characters, so
        // a huge number with a bad digit at its end is still not a number.
        number.value = std::min(number.value * radix + digit, ipv4_saturation);
    }
    return number;
}

// Returns at least one part, even for empty input, so callers may use back() freely. Adjacent dots
// give empty parts. The views point into the input and must not outlive it.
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

// Decides whether a host must be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// counts, while "1.." does not because its last label is still empty.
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
    // The digit test catches labels such as "09", which fail as octal. "example.09" is therefore
    // sent to parse_ipv4 and refused there instead of passing as a domain.
    return all_digits || parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, where the last part fills all the bytes the earlier ones leave. An
// empty part in the middle fails in parse_ipv4_number.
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
    // With n parts the last one covers 5 - n bytes: four parts allow values below 256, two parts
    // below 2^24, one part below 2^32.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        return std::nullopt;
    }
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        // Earlier parts fill the address from the top byte down. For "127.1" this is 1 + (127 <<
        // 24), which is 127.0.0.1.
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

// Expects the text without its brackets. Pieces are stored from the left as they are read;
// compress records the index just after "::", and the pieces beyond it are moved to the right end
// once the input is used up.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // Returns int so that -1 for the end of input stays distinct from every byte value, and
    // reading past the end needs no separate bounds check.
    const auto c = [&](std::size_t at) -> int {
        return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
    };
    if (c(pointer) == ':') {
        if (c(pointer + 1) != ':') {
            return std::nullopt;
        }
        pointer += 2;
        // The "::" takes up one piece index itself, so it stands for at least one zero piece.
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
        // Stops after four digits; a fifth is then neither ':' nor the end and is rejected below.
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
            // The digits just read as hex belong to a dotted IPv4 tail, so step back and read them
            // again as decimal. The tail needs two whole pieces, hence the limit of 6 on the
            // index.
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
                // Two decimal numbers share one 16-bit piece, the first in the high byte: "1.2"
                // becomes 0x0102. The index therefore moves on only after the second and fourth
                // numbers.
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
            // A single ':' may not end the address. In "1::" the next character is another ':',
            // which the compression branch then handles.
            if (c(pointer) == -1) {
                return std::nullopt;
            }
        } else if (c(pointer) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Swaps from the right end, moving the pieces after "::" into place and the zeros into the
    // gap. For "1::2", compress is 2 and piece_index is 3, so one swap exchanges address[7] with
    // address[2]. Without "::" exactly eight pieces are required.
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
    // Starting at 1 with a strict comparison leaves a lone zero uncompressed and lets the first of
    // equally long runs win.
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
            // Past the first piece, the preceding piece has already written one ':', so a single
            // one completes the "::".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        std::uint16_t v = address[i];
        // The body must run once even for zero, so that an uncompressed zero piece prints as "0".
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

// ---- UTS #46 ToASCII through ICU ----

// The longest domain handed to UTS #46 processing. Punycode encoding takes time quadratic in
// the length of a label in the worst case (many distinct code points), so hostile input must be
// bounded; this is far past any name DNS can carry (253 octets) and any real host. (ICU itself
// refuses labels of more than 1000 code points.)
constexpr std::size_t max_idna_domain = 4096;

// The errors UTS #46 processing reports that the URL Standard switches off when beStrict is
// false: CheckHyphens and VerifyDnsLength.
constexpr std::uint32_t lenient_ignored_errors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// One UTS #46 processor per option set, made on first use and shared: ICU's UIDNA objects are
// immutable and safe to use from several threads at once.
const UIDNA* uts46(bool use_std3_rules) {
    static const auto open = [](std::uint32_t options) -> UIDNA* {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(options, &status);
        return U_SUCCESS(status) ? idna : nullptr;
    };
    constexpr std::uint32_t common =
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
    // Both processors are opened on the first call, whichever is asked for, and static
    // initialisation makes that happen once across threads. A failed open leaves a null pointer
    // that callers must check.
    static UIDNA* const lenient = open(common);
    static UIDNA* const strict = open(common | UIDNA_USE_STD3_RULES);
    return use_std3_rules ? strict : lenient;
}

// UTS #46 ToASCII with CheckBidi, CheckJoiners and nontransitional processing, UseSTD3ASCIIRules
// and the hyphen and length checks only when `be_strict`; nullopt on any other error.
std::optional<std::string> uts46_to_ascii(const std::string& domain, bool be_strict) {
    const UIDNA* idna = uts46(be_strict);
    if (idna == nullptr || domain.size() > max_idna_domain) {
        return std::nullopt;
    }
    // Each input code point gives at most a few output bytes, and Punycode a few per code point.
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                               out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second call gets a buffer of that size.
    // Info and status are reset first because both carry results of the failed call.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length), '\0');
        info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        (void)uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                     out.data(), static_cast<std::int32_t>(out.size()), &info,
                                     &status);
    }
    const std::uint32_t ignored = be_strict ? 0 : lenient_ignored_errors;
    // ICU reports invalid domains in info.errors while status still shows success, so both must be
    // checked.
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) {
        return std::nullopt;
    }
    // Drops the unused zero bytes, which domain_to_ascii would otherwise reject as forbidden code
    // points.
    out.resize(static_cast<std::size_t>(length));
    return out;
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
    if (!be_strict && is_ascii(domain_utf8)) {
        // The URL Standard keeps ASCII domains as they are, lowercased, whatever UTS #46 thinks
        // of them ("xn--" labels included).
        result = ascii_lowercase(domain_utf8);
    } else {
        auto ascii = uts46_to_ascii(domain_utf8, be_strict);
        if (!ascii) {
            return fail(be_strict ? "invalid domain" : "invalid internationalized domain");
        }
        result = std::move(*ascii);
    }
    // Non-ASCII input can map to nothing, as a lone soft hyphen does, and the lenient mode ignores
    // ICU's empty-label error, so emptiness is checked here.
    if (result.empty()) {
        return fail("empty domain");
    }
    // The check runs on the mapped text because mapping can create forbidden characters: U+2100
    // becomes "a/c".
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return fail("forbidden code point in domain");
        }
    }
    return result;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    // Comes before the opaque test, so bracketed addresses are parsed as IPv6 for both kinds of
    // host.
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
    // Testing after the mapping lets full-width digits count as numbers too. Once the last label
    // is numeric, a failed IPv4 parse is an error, with no fallback to a domain.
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
