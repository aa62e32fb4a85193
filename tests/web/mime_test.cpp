/*
 * Runs the MIME type parser over the WPT mimesniff lists, then checks parameter lookup and quoting
 * with cases of its own. The fixture loads the exclusions, grouped by list file, and hands each
 * list's set to run_list, which parses every remaining input and compares the serialised result.
 * Exclusions are erased as their inputs turn up, so those left at the end are reported as stale.
 */
#include "test_data.hpp"
#include "web/mime.hpp"

#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {

using velta::testing::read_test_json;
using velta::testing::source_path;
using velta::testing::test_data_path;
using velta::web::MimeType;
using velta::web::parse_mime_type;

// The lists hold JS strings; the parser takes bytes. Isomorphic encoding maps U+0000..U+00FF to
// the byte of the same value; anything above has no byte form (nullopt).
std::optional<std::string> isomorphic_encode(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
        } else if ((lead & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // Joins the low five bits of the lead byte with the low six of the next: C3 A9 gives
            // 0xC0 | 0x29 = 0xE9, the single byte for U+00E9.
            const unsigned cp =
                ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            if (cp > 0xFF) {
                return std::nullopt;
            }
            out += static_cast<char>(cp);
            i += 2;
        } else {
            return std::nullopt; // three or four byte sequences are all above U+00FF
        }
    }
    return out;
}

struct Outcome {
    int passed = 0;
    int failed = 0;
    int excluded = 0;
};

// Runs one list. `excluded` holds the inputs (as UTF-8) excluded for this file; each one that is
// found is removed, so what remains afterwards names no case.
Outcome run_list(const std::string& file, std::set<std::string>& excluded) {
    const auto cases = read_test_json(test_data_path("wpt-mimesniff/" + file));
    Outcome outcome;
    for (const auto& c : cases) {
        if (c.is_string()) {
            continue; // a section heading
        }
        const auto input_utf8 = c.at("input").get<std::string>();
        // erase returns how many entries it removed, so one call both finds the exclusion and
        // marks it as used. An input that occurs twice in the list is skipped only the first time.
        if (excluded.erase(input_utf8) > 0) {
            ++outcome.excluded;
            continue;
        }
        const auto input = isomorphic_encode(input_utf8);
        if (!input) {
            // dump() writes the input as a JSON string, which escapes control characters and keeps
            // them readable.
            ADD_FAILURE() << file << ": input " << nlohmann::json(input_utf8).dump()
                          << " has no byte form and is not in mime_exclusions.json";
            ++outcome.failed;
            continue;
        }
        const auto parsed = parse_mime_type(*input);
        bool ok = false;
        std::string got = parsed ? parsed->serialize() : "(failure)";
        // A null output means that the parser must refuse the input.
        if (c.at("output").is_null()) {
            ok = !parsed.has_value();
        } else {
            // The serialised result is bytes, so the expected text needs the same conversion
            // before the two can be compared.
            const auto expected = isomorphic_encode(c.at("output").get<std::string>());
            ok = expected.has_value() && parsed.has_value() && got == *expected;
        }
        // The result is streamed as it is, because it may not be valid UTF-8 and dump() would
        // throw on that.
        EXPECT_TRUE(ok) << file << ": " << nlohmann::json(input_utf8).dump() << " gave " << got
                        << ", expected " << c.at("output").dump();
        ++(ok ? outcome.passed : outcome.failed);
    }
    std::cout << file << ": passed " << outcome.passed << ", failed " << outcome.failed
              << ", excluded " << outcome.excluded << "\n";
    return outcome;
}

// gtest builds a new fixture for each test, so exclusions erased while running one list are back
// for the next.
class MimeConformance : public ::testing::Test {
protected:
    void SetUp() override {
        const auto exclusions = read_test_json(source_path("tests/web/mime_exclusions.json"));
        for (const auto& e : exclusions.at("excluded")) {
            // Every exclusion must give a reason. The check is fatal, and a fatal failure in SetUp
            // keeps the test body from running.
            ASSERT_FALSE(e.at("reason").get<std::string>().empty());
            m_excluded[e.at("file").get<std::string>()].insert(e.at("input").get<std::string>());
        }
    }

    void run(const std::string& file) {
        // Creates an empty set when the file has no exclusions. It has to be a reference, since
        // run_list erases from it and the loop below reads what is left.
        auto& excluded = m_excluded[file];
        const auto outcome = run_list(file, excluded);
        EXPECT_EQ(outcome.failed, 0);
        // Without this, a list that is empty or wholly excluded would count as a success.
        EXPECT_GT(outcome.passed, 0);
        for (const auto& stale : excluded) {
            ADD_FAILURE() << "mime_exclusions.json names an input that " << file
                          << " does not hold: " << nlohmann::json(stale).dump();
        }
    }

    // Maps a list's file name to its excluded inputs, kept in UTF-8 as they appear in the JSON.
    std::map<std::string, std::set<std::string>> m_excluded;
};

TEST_F(MimeConformance, MimeTypesList) {
    run("mime-types.json");
}

TEST_F(MimeConformance, GeneratedMimeTypesList) {
    run("generated-mime-types.json");
}

TEST(MimeType, ParameterLookupIgnoresCaseAndKeepsTheFirstDuplicate) {
    // Names are lower-cased and quotes removed on parsing. The second charset is dropped, which
    // leaves two parameters: charset and q.
    const auto mime = parse_mime_type("Text/HTML; Charset=\"utf-8\"; CHARSET=latin1; q=\"a\\\"b\"");
    ASSERT_TRUE(mime.has_value());
    EXPECT_EQ(mime->essence(), "text/html");
    EXPECT_EQ(mime->parameter("charset"), "utf-8");
    EXPECT_EQ(mime->parameter("CharSet"), "utf-8");
    EXPECT_EQ(mime->parameter("q"), "a\"b");
    EXPECT_EQ(mime->parameter("missing"), std::nullopt);
    ASSERT_EQ(mime->parameters.size(), 2U);
    EXPECT_EQ(mime->parameters[0].first, "charset");
    // The quotes around utf-8 are not restored because it is a plain token; the value a"b needs
    // both quotes and a backslash.
    EXPECT_EQ(mime->serialize(), "text/html;charset=utf-8;q=\"a\\\"b\"");
}

TEST(MimeType, SerialisingQuotesEveryValueThatIsNotAToken) {
    struct Case {
        std::string value;
        std::string serialised;
    };
    const Case cases[] = {
        {"plain", "x/y;p=plain"},   {"", "x/y;p=\"\""},
        {"a b", "x/y;p=\"a b\""},   {"a\\b", "x/y;p=\"a\\\\b\""},
        {"\"", "x/y;p=\"\\\"\""},   {"semi;colon", "x/y;p=\"semi;colon\""},
        {"\xE9", "x/y;p=\"\xE9\""},
    };
    for (const auto& c : cases) {
        // Built field by field instead of parsed, so serialize() is tested apart from the parser.
        const MimeType mime{"x", "y", {{"p", c.value}}};
        EXPECT_EQ(mime.serialize(), c.serialised);
        // What the serialiser writes, the parser reads back unchanged.
        const auto again = parse_mime_type(c.serialised);
        ASSERT_TRUE(again.has_value()) << c.serialised;
        EXPECT_EQ(again->parameter("p"), c.value) << c.serialised;
    }
}

} // namespace
