/*
 * Turns version text into a SemVer, prints one back and ranks two of them. Parsing peels the text
 * from the right: build metadata first, then the pre-release, and what remains must be three
 * numbers. The helpers work on views into the caller's text, and characters are copied only into
 * the result or an error message. The first fault ends the parse, so a bad build section is
 * reported before a bad core.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

namespace velta {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty view as well, so emptiness is ruled out separately: parse_core_number tests
// for it, and split_identifiers has refused empty parts before parse_semver asks.
bool all_digits(std::string_view s) {
    return std::ranges::all_of(s, is_digit);
}

// Digits only, no leading zero, fits in 64 bits. The caller has checked `s` is all digits.
std::optional<std::uint64_t> to_number(std::string_view s) {
    // A lone "0" passes; "01" and "00" do not.
    if (s.size() > 1 && s.front() == '0') {
        return std::nullopt;
    }
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. The maximum
        // ends in ...1615: with 1844674407370955161 read so far, a next digit 5 gives that same
        // number as the limit and passes, while 6 lowers the limit by one and is refused.
        if (value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Gives one part more than there are dots, empty ones included: "1..2" gives "1", "" and "2", and
// an empty view gives one empty part. That is how the missing identifier in "1.0.0-" comes to be
// refused.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

Result<std::uint64_t> parse_core_number(std::string_view part, std::string_view text) {
    if (part.empty() || !all_digits(part)) {
        return fail("invalid version \"" + std::string(text) +
                    "\": major, minor and patch must be decimal numbers");
    }
    const auto number = to_number(part);
    if (!number) {
        return fail("invalid version \"" + std::string(text) + "\": \"" + std::string(part) +
                    "\" has a leading zero or does not fit in 64 bits");
    }
    return *number;
}

// Dot-separated, non-empty identifiers over [0-9A-Za-z-]; `what` names the section in errors.
Result<std::vector<std::string_view>>
split_identifiers(std::string_view section, std::string_view what, std::string_view text) {
    auto parts = split_dots(section);
    for (const auto part : parts) {
        if (part.empty()) {
            return fail("invalid version \"" + std::string(text) + "\": empty " +
                        std::string(what) + " identifier");
        }
        if (!std::ranges::all_of(part, is_identifier_char)) {
            return fail("invalid version \"" + std::string(text) + "\": " + std::string(what) +
                        " identifier \"" + std::string(part) +
                        "\" may only hold ASCII letters, digits and '-'");
        }
    }
    return parts;
}

} // namespace

Result<SemVer> parse_semver(std::string_view text) {
    std::string_view rest = text;
    SemVer version;

    // "+" cannot occur before the build metadata, and "-" cannot occur in the core, so the first
    // of each splits the string unambiguously.
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        auto build = split_identifiers(rest.substr(plus + 1), "build", text);
        if (!build) {
            return std::unexpected(build.error());
        }
        // Build identifiers stay text even when all digits, so "1.0.0+001" is accepted and keeps
        // its zeros.
        for (const auto part : *build) {
            version.build.emplace_back(part);
        }
        // With the build cut off, a '-' inside it cannot be taken for the start of a pre-release:
        // "1.0.0+a-b" has none.
        rest = rest.substr(0, plus);
    }
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        auto pre = split_identifiers(rest.substr(dash + 1), "pre-release", text);
        if (!pre) {
            return std::unexpected(pre.error());
        }
        for (const auto part : *pre) {
            // Only all-digit identifiers fall under the number rules; "01a" is kept as text.
            if (!all_digits(part)) {
                version.pre_release.emplace_back(std::string(part));
                continue;
            }
            const auto number = to_number(part);
            if (!number) {
                return fail("invalid version \"" + std::string(text) +
                            "\": numeric pre-release identifier \"" + std::string(part) +
                            "\" has a leading zero or does not fit in 64 bits");
            }
            version.pre_release.emplace_back(*number);
        }
        rest = rest.substr(0, dash);
    }

    const auto core = split_dots(rest);
    if (core.size() != 3) {
        return fail("invalid version \"" + std::string(text) + "\": expected major.minor.patch");
    }
    auto major = parse_core_number(core[0], text);
    // An earlier error is passed along, so `patch` ends up holding the first failure of the three
    // and one test covers them all.
    auto minor = major ? parse_core_number(core[1], text) : major;
    auto patch = minor ? parse_core_number(core[2], text) : minor;
    if (!patch) {
        return std::unexpected(patch.error());
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    // The section's mark goes before its first identifier and a dot before each later one; an
    // empty list prints nothing.
    char separator = '-';
    for (const auto& id : pre_release) {
        out += separator;
        separator = '.';
        if (const auto* number = std::get_if<std::uint64_t>(&id)) {
            out += std::to_string(*number);
        } else {
            out += std::get<std::string>(id);
        }
    }
    separator = '+';
    for (const auto& id : build) {
        out += separator;
        separator = '.';
        out += id;
    }
    return out;
}

std::weak_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        c != 0) {
        return c;
    }
    // A normal version outranks any of its pre-releases; between two pre-releases, the
    // lexicographic vector order already ranks a longer list above its own prefix.
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
    }
    // Identifiers compare pairwise, numbers by value and text by character, so alpha.2 ranks below
    // alpha.11, and alpha.11 below alpha.beta.
    return a.pre_release <=> b.pre_release;
}

} // namespace velta
