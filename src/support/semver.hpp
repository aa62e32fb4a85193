#pragma once

// Semantic Versioning 2.0.0: parsing, printing and precedence.

#include "support/error.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velta {

// A pre-release identifier: numeric (digits only, no leading zero) or alphanumeric. The order of
// the alternatives matters: std::variant orders by index first, which gives "numeric identifiers
// have lower precedence than alphanumeric ones" for free.
using SemVerIdentifier = std::variant<std::uint64_t, std::string>;

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<SemVerIdentifier> pre_release; // empty: a normal version
    std::vector<std::string> build;            // build metadata identifiers, kept verbatim

    // The canonical text; parse_semver(to_string()) gives back an equal value.
    [[nodiscard]] std::string to_string() const;

    // Identity: every field, build metadata included.
    friend bool operator==(const SemVer&, const SemVer&) = default;
    // Precedence, which ignores build metadata: versions differing only there are equivalent
    // but not equal, hence a weak ordering.
    friend std::weak_ordering operator<=>(const SemVer& a, const SemVer& b);
};

// Parses a complete version string. Refuses leading zeros in numeric parts and numeric
// pre-release identifiers, empty identifiers, characters outside [0-9A-Za-z-], surrounding text
// (including a "v" prefix or whitespace), and numbers that do not fit in 64 bits.
Result<SemVer> parse_semver(std::string_view text);

} // namespace velta
