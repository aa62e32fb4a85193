// Semantic versions: a version that parses prints as a text that parses to an equal version,
// and precedence is antisymmetric.

#include "fuzz_support.hpp"
#include "support/semver.hpp"

// Cuts the input at its first NUL into two version texts, checks each one that parses on its own,
// then compares the pair only when both parsed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    const auto parts = fuzz::fields(fuzz::as_text(data, size), 2);
    auto first = parse_semver(parts[0]);
    auto second = parse_semver(parts[1]);
    for (const auto* version : {&first, &second}) {
        if (*version) {
            const std::string text = (*version)->to_string();
            auto again = parse_semver(text);
            // Testing `has_value()` first makes a failed reparse a reported failure, not a
            // dereference of an empty result.
            fuzz::check(again.has_value() && *again == **version,
                        "a printed version parses to the same version", text);
        }
    }
    if (first && second) {
        const auto forward = *first <=> *second;
        const auto backward = *second <=> *first;
        // For "1.0.0" NUL "2.0.0", less forward demands greater backward; greater both ways fails
        // the second comparison.
        fuzz::check(std::is_eq(forward) == std::is_eq(backward) &&
                        std::is_lt(forward) == std::is_gt(backward),
                    "precedence is antisymmetric", parts[0]);
    }
    return 0;
}
