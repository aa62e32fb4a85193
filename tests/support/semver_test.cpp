/*
 * Checks how version texts are parsed, printed back and ordered. The conformance tests read their
 * cases from a JSON file and pass each text to parse_semver, then compare the parts as text or
 * order the results pairwise. The other tests keep their tables in the code and cover the 64-bit
 * limit, syntax edges and precedence. Where a refusal would itself be a failure, must_parse does
 * the parsing and lets the test go on with a default version.
 */
#include "support/semver.hpp"
#include "test_data.hpp"

#include <charconv>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using velta::parse_semver;
using velta::SemVer;

nlohmann::json load_cases() {
    return velta::testing::read_test_json(
        velta::testing::test_data_path("semver/semver-cases.json"));
}

// True only if from_chars consumes every character without overflow: "18446744073709551615" fits,
// while "18446744073709551616" gives an out-of-range error and an empty string gives an
// invalid-argument error.
bool fits_u64(const std::string& digits) {
    std::uint64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Rebuilds the dotted text so it can be compared with the file's: the text "alpha" and the number
// 1 give "alpha.1". An empty list gives an empty string.
std::string join_pre_release(const SemVer& v) {
    std::string out;
    for (const auto& id : v.pre_release) {
        if (!out.empty()) {
            out += '.';
        }
        // Index 0 is the variant's numeric alternative; numbers are held without their text and
        // have to be printed in decimal.
        out += std::holds_alternative<std::uint64_t>(id) ? std::to_string(std::get<0>(id))
                                                         : std::get<std::string>(id);
    }
    return out;
}

std::string join_build(const SemVer& v) {
    std::string out;
    for (const auto& id : v.build) {
        // Build identifiers are held as text, so "001" needs no conversion and keeps its zeros.
        out += (out.empty() ? "" : ".") + id;
    }
    return out;
}

// A refusal is recorded as a non-fatal failure, and the caller goes on with a default SemVer, so
// its later checks may fail as well. Look at the first message, which carries the parser's error.
SemVer must_parse(const std::string& text) {
    auto v = parse_semver(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
    return v.value_or(SemVer{});
}

TEST(SemVerConformance, ValidVersionsParseIntoTheirParts) {
    // The document needs a name of its own: before C++23, looping directly over
    // load_cases().at("valid") would walk a temporary that is already destroyed.
    const auto cases = load_cases();
    int passed = 0;
    int refused_by_limit = 0;
    for (const auto& c : cases.at("valid")) {
        const auto text = c.at("version").get<std::string>();
        // The numbers are stored as JSON strings, so a part too large for 64 bits still arrives
        // here digit for digit.
        const auto major = c.at("major").get<std::string>();
        const auto minor = c.at("minor").get<std::string>();
        const auto patch = c.at("patch").get<std::string>();
        const auto v = parse_semver(text);
        // Parts are held in 64 bits by design; a valid version with a larger number is refused.
        if (!fits_u64(major) || !fits_u64(minor) || !fits_u64(patch)) {
            EXPECT_FALSE(v.has_value()) << text;
            if (!v.has_value()) {
                ++refused_by_limit;
            }
            // No parts exist to compare for a refused version, and it counts towards
            // refused_by_limit rather than passed.
            continue;
        }
        // Must be fatal, because the lines below dereference v. The streamed operands are
        // evaluated only when the check fails, so error() is read only when there is no value.
        ASSERT_TRUE(v.has_value()) << text << ": " << v.error().message;
        // A null means the part is absent. It is compared as empty text, which is what the join
        // functions return for an empty list.
        const std::string pre = c.at("prerelease").is_null() ? "" : c.at("prerelease");
        const std::string build = c.at("buildmetadata").is_null() ? "" : c.at("buildmetadata");
        const bool ok = std::to_string(v->major) == major && std::to_string(v->minor) == minor &&
                        std::to_string(v->patch) == patch && join_pre_release(*v) == pre &&
                        join_build(*v) == build && v->to_string() == text;
        EXPECT_TRUE(ok) << text << " -> " << v->to_string();
        passed += ok ? 1 : 0;
    }
    std::cout << "semver-cases.json valid: passed " << passed << ", refused by the 64-bit limit "
              << refused_by_limit << ", of " << cases.at("valid").size() << "\n";
    // The data is expected to hold exactly one valid version beyond the limit, so a change to the
    // list or to the limit shows up here.
    EXPECT_EQ(refused_by_limit, 1);
}

TEST(SemVerConformance, InvalidVersionsAreRefused) {
    const auto cases = load_cases();
    int passed = 0;
    for (const auto& c : cases.at("invalid")) {
        const auto text = c.get<std::string>();
        const auto v = parse_semver(text);
        // v is dereferenced in the message alone, which is evaluated only when the check fails,
        // that is when a value exists.
        EXPECT_FALSE(v.has_value()) << text << " parsed as " << v->to_string();
        passed += v.has_value() ? 0 : 1;
    }
    std::cout << "semver-cases.json invalid: " << passed << "/" << cases.at("invalid").size()
              << " refused\n";
}

TEST(SemVerConformance, ExampleVersionsParseAndRoundTrip) {
    const auto cases = load_cases();
    for (const auto& c : cases.at("spec_examples_valid")) {
        const auto text = c.get<std::string>();
        EXPECT_EQ(must_parse(text).to_string(), text);
    }
}

// Every pair of the list, in both directions, so an ordering that is right only for neighbours
// or only one way round still fails.
void expect_strictly_ascending(const std::vector<std::string>& texts) {
    // Kept in the same order as texts, so one index gives both the version and the text for the
    // failure message.
    std::vector<SemVer> versions;
    for (const auto& t : texts) {
        versions.push_back(must_parse(t));
    }
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // A version must rank equal to itself; the inner loop starts at i + 1 and leaves this case
        // out.
        EXPECT_TRUE((versions[i] <=> versions[i]) == 0) << texts[i];
        for (std::size_t j = i + 1; j < versions.size(); ++j) {
            EXPECT_TRUE(versions[i] < versions[j]) << texts[i] << " < " << texts[j];
            EXPECT_TRUE(versions[j] > versions[i]) << texts[j] << " > " << texts[i];
        }
    }
}

TEST(SemVerConformance, PrecedenceExamplesAscend) {
    const auto cases = load_cases();
    expect_strictly_ascending(cases.at("precedence_ascending").get<std::vector<std::string>>());
    expect_strictly_ascending(
        cases.at("precedence_ascending_core").get<std::vector<std::string>>());
}

TEST(SemVerConformance, BuildMetadataDoesNotAffectPrecedence) {
    const auto cases = load_cases();
    for (const auto& pair : cases.at("build_metadata_equal_precedence")) {
        // Each element is a JSON value that converts implicitly to the std::string parameter; one
        // that is not a string would throw.
        const auto a = must_parse(pair.at(0));
        const auto b = must_parse(pair.at(1));
        EXPECT_TRUE((a <=> b) == 0) << pair.dump();
        EXPECT_FALSE(a < b || b < a) << pair.dump();
        // Same precedence, different versions: equality still sees the metadata.
        EXPECT_NE(a, b) << pair.dump();
    }
}

// 18446744073709551615 is 2^64 - 1, the largest value the parts can hold. One more is refused both
// in the core and in a numeric pre-release identifier, while a single trailing letter turns the
// same digits into text.
TEST(SemVer, NumbersAtTheSixtyFourBitEdge) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"18446744073709551615.0.0", true},
        {"0.18446744073709551615.0", true},
        {"0.0.18446744073709551615", true},
        {"18446744073709551616.0.0", false},
        {"0.0.18446744073709551616", false},
        {"0.0.99999999999999999999", false},
        {"1.0.0-18446744073709551615", true},
        {"1.0.0-18446744073709551616", false},
        // Not numeric, so no limit applies.
        {"1.0.0-18446744073709551616a", true},
    };
    for (const auto& c : cases) {
        const auto v = parse_semver(c.text);
        EXPECT_EQ(v.has_value(), c.valid) << c.text;
        if (v) {
            EXPECT_EQ(v->to_string(), c.text);
        }
    }
    // Looks at the stored number itself, which the text round trip above does not show.
    EXPECT_EQ(must_parse("18446744073709551615.0.0").major, 18446744073709551615ULL);
}

TEST(SemVer, SyntaxEdgesTheConformanceListMisses) {
    struct Case {
        const char* text;
        bool valid;
    };
    // In "1.0.0--" the first hyphen opens the pre-release and the second is its only identifier,
    // so it is valid. In "1.0.0-+a" the plus sign ends the pre-release before it has any
    // identifier, so it is refused.
    const Case cases[] = {
        {"0.0.0", true},
        {"1.0.0-0", true},
        {"1.0.0-00", false},       // numeric identifier with a leading zero
        {"1.0.0-01", false},       //
        {"1.0.0-0a", true},        // alphanumeric, leading zero allowed
        {"1.0.0-a.01b", true},     //
        {"1.0.0+01", true},        // build identifiers may have leading zeros
        {"1.0.0+001.0002", true},  //
        {"1.0.0-", false},         // empty pre-release
        {"1.0.0+", false},         // empty build
        {"1.0.0-a.", false},       // empty trailing identifier
        {"1.0.0+a..b", false},     //
        {"1.0.0-+a", false},       //
        {"1.0.0-a+", false},       //
        {"1..0", false},           //
        {"1.0.", false},           //
        {"1.0.0.0", false},        //
        {"v1.0.0", false},         // no prefix
        {" 1.0.0", false},         // no surrounding whitespace
        {"1.0.0 ", false},         //
        {"1.0.0-a b", false},      //
        {"1.0.0-\xc3\xa9", false}, // non-ASCII
        {"1.0.0-a_b", false},      //
        {"+1.0.0", false},         //
        {"1.0.-0", false},         //
        {"1.0.0-a-", true},        // "-" is an identifier character
        {"1.0.0--", true},         //
        {"1.0.0+-", true},         //
        {"", false},
    };
    for (const auto& c : cases) {
        const auto v = parse_semver(c.text);
        // The quotes make the empty text and leading or trailing spaces visible in a failure
        // message.
        EXPECT_EQ(v.has_value(), c.valid) << '"' << c.text << '"';
        if (v) {
            EXPECT_EQ(v->to_string(), c.text);
        } else {
            // A refusal has to come with an explanation, though its wording is left open.
            EXPECT_FALSE(v.error().message.empty());
        }
    }
}

TEST(SemVer, PrecedenceRules) {
    // Each row is ascending: numeric identifiers compare as numbers (not as text), numeric ranks
    // below alphanumeric, text compares in ASCII order (upper case before lower case), a longer
    // list outranks its own prefix, and the core dominates everything after it.
    const std::vector<std::vector<std::string>> rows = {
        {"1.0.0-2", "1.0.0-10", "1.0.0-18446744073709551615"},
        {"1.0.0-alpha.2", "1.0.0-alpha.10", "1.0.0-alpha.a"},
        {"1.0.0-999", "1.0.0-0a", "1.0.0-A", "1.0.0-Z", "1.0.0-a"},
        {"1.0.0-a", "1.0.0-a.0", "1.0.0-a.0.0", "1.0.0-a-", "1.0.0-b"},
        {"1.0.0-alpha", "1.0.0-alphabet"},
        {"0.9.9", "1.0.0-0", "1.0.0", "1.0.1-0", "1.0.1", "1.1.0", "2.0.0-0"},
        {"1.9.0", "1.10.0", "2.0.0"},
        {"18446744073709551614.0.0", "18446744073709551615.0.0"},
    };
    // In the fourth row "a.0.0" ranks below "a-" because the first identifiers decide: "a" is a
    // prefix of "a-", so the number of later identifiers does not matter.
    for (const auto& row : rows) {
        expect_strictly_ascending(row);
    }
}

} // namespace
