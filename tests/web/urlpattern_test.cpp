// URL Pattern: the WPT conformance table, the grant patterns the shell builds, the regular
// expression translation, and matching cost on a very long URL.

#include "test_data.hpp"
#include "web/url.hpp"
#include "web/urlpattern.hpp"
#include "web/urlpattern_internal.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

namespace velta::web {
namespace {

using nlohmann::json;

// The data holds lone UTF-16 surrogate escapes, which a JS binding turns into U+FFFD when it
// converts to USVString; do the same before parsing, as the JSON library rejects them.
std::string replace_lone_surrogates(const std::string& text) {
    auto surrogate_at = [&](std::size_t i, bool high) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') {
            return false;
        }
        const std::string hex = text.substr(i + 2, 4);
        const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
        return high ? (v >= 0xD800 && v <= 0xDBFF) : (v >= 0xDC00 && v <= 0xDFFF);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (surrogate_at(i, true)) {
            if (surrogate_at(i + 6, false)) {
                out += text.substr(i, 12);
                i += 11;
            } else {
                out += "\\uFFFD";
                i += 5;
            }
        } else if (surrogate_at(i, false)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out += text.substr(i, 2); // keeps an escaped backslash from starting an escape
            ++i;
        }
    }
    return out;
}

json load_json(const std::filesystem::path& path) {
    return testing::parse_test_json(path, replace_lone_surrogates(testing::read_test_file(path)));
}

UrlPatternInit init_from_json(const json& object) {
    UrlPatternInit init;
    auto take = [&](const char* key, std::optional<std::string>& slot) {
        if (object.contains(key)) {
            slot = object.at(key).get<std::string>();
        }
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

constexpr const char* component_names[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

const std::string& pattern_component(const UrlPattern& p, std::size_t i) {
    switch (i) {
    case 0:
        return p.protocol();
    case 1:
        return p.username();
    case 2:
        return p.password();
    case 3:
        return p.hostname();
    case 4:
        return p.port();
    case 5:
        return p.pathname();
    case 6:
        return p.search();
    default:
        return p.hash();
    }
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& r, std::size_t i) {
    const UrlPatternComponentResult* all[] = {&r.protocol, &r.username, &r.password, &r.hostname,
                                              &r.port,     &r.pathname, &r.search,   &r.hash};
    return *all[i];
}

// Why a construction failed when it should not have, or "" when it behaved.
std::string run_entry(const json& entry) {
    const json& args = entry.at("pattern");
    UrlPatternOptions options;
    std::optional<Result<UrlPattern>> created;
    const json* options_json = nullptr;
    if (args.empty()) {
        created = UrlPattern::create(UrlPatternInit{});
    } else if (args[0].is_string()) {
        std::optional<std::string> base;
        if (args.size() > 1 && args[1].is_string()) {
            base = args[1].get<std::string>();
            if (args.size() > 2) {
                options_json = &args[2];
            }
        } else if (args.size() > 1) {
            options_json = &args[1];
        }
        if (options_json != nullptr) {
            options.ignore_case = options_json->value("ignoreCase", false);
        }
        created = UrlPattern::create(args[0].get<std::string>(),
                                     base ? std::optional<std::string_view>(*base) : std::nullopt,
                                     options);
    } else {
        if (args.size() > 1 && args[1].is_string()) {
            return "harness: (init, baseURL) has no overload";
        }
        if (args.size() > 1) {
            options.ignore_case = args[1].value("ignoreCase", false);
        }
        created = UrlPattern::create(init_from_json(args[0]), options);
    }

    const json expected_obj = entry.value("expected_obj", json::object());
    if (expected_obj.is_string() && expected_obj.get<std::string>() == "error") {
        return created->has_value() ? "construction succeeded, expected an error" : "";
    }
    if (!created->has_value()) {
        return "construction failed: " + created->error().message;
    }
    const UrlPattern& pattern = **created;
    std::ostringstream problems;
    for (std::size_t i = 0; i < 8; ++i) {
        if (expected_obj.contains(component_names[i])) {
            const auto want = expected_obj.at(component_names[i]).get<std::string>();
            if (pattern_component(pattern, i) != want) {
                problems << component_names[i] << " pattern '" << pattern_component(pattern, i)
                         << "' != '" << want << "'; ";
            }
        }
    }
    if (!entry.contains("expected_match")) {
        return problems.str();
    }
    const json inputs = entry.value("inputs", json::array());
    const json& expected = entry.at("expected_match");
    std::optional<UrlPatternResult> result;
    bool tested = false;
    if (!inputs.empty() && inputs[0].is_object() && inputs.size() > 1) {
        return "harness: (init, baseURL) input has no overload";
    }
    if (inputs.empty()) {
        result = pattern.exec(UrlPatternInit{});
        tested = pattern.test(UrlPatternInit{});
    } else if (inputs[0].is_object()) {
        const auto init = init_from_json(inputs[0]);
        result = pattern.exec(init);
        tested = pattern.test(init);
    } else {
        const auto input = inputs[0].get<std::string>();
        std::optional<std::string> base;
        if (inputs.size() > 1) {
            base = inputs[1].get<std::string>();
        }
        const auto base_view = base ? std::optional<std::string_view>(*base) : std::nullopt;
        result = pattern.exec(input, base_view);
        tested = pattern.test(input, base_view);
    }
    if (tested != result.has_value()) {
        problems << "test() and exec() disagree; ";
    }
    if (expected.is_null()) {
        if (result) {
            problems << "matched, expected no match; ";
        }
        return problems.str();
    }
    if (!result) {
        problems << "no match, expected a match; ";
        return problems.str();
    }
    if (expected.contains("inputs")) {
        std::vector<std::string> want;
        bool comparable = true;
        for (const auto& item : expected.at("inputs")) {
            comparable = comparable && item.is_string();
            if (item.is_string()) {
                want.push_back(item.get<std::string>());
            }
        }
        if (comparable && want != result->inputs) {
            problems << "inputs differ; ";
        }
    }
    const json empty_components = entry.value("exactly_empty_components", json::array());
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string name = component_names[i];
        json want;
        if (expected.contains(name)) {
            want = expected.at(name);
        } else {
            // As the WPT harness fills it: an unlisted component matched the empty string,
            // through the default "*" unless the entry lists it as exactly empty.
            want = {{"input", ""}, {"groups", json::object()}};
            const bool exactly_empty = std::find(empty_components.begin(), empty_components.end(),
                                                 name) != empty_components.end();
            if (!exactly_empty) {
                want["groups"]["0"] = "";
            }
        }
        const auto& got = result_component(*result, i);
        if (got.input != want.at("input").get<std::string>()) {
            problems << name << " input '" << got.input << "' != '"
                     << want.at("input").get<std::string>() << "'; ";
        }
        json got_groups = json::object();
        for (const auto& [key, value] : got.groups) {
            got_groups[key] = value ? json(*value) : json(nullptr);
        }
        if (got_groups != want.at("groups")) {
            problems << name << " groups " << got_groups.dump()
                     << " != " << want.at("groups").dump() << "; ";
        }
    }
    return problems.str();
}

TEST(UrlPatternConformance, WptTable) {
    const json data = load_json(testing::test_data_path("wpt-urlpattern/urlpatterntestdata.json"));
    const json exclusions = load_json(testing::source_path("tests/web/urlpattern_exclusions.json"));
    ASSERT_TRUE(data.is_array());
    ASSERT_TRUE(exclusions.is_array());
    std::vector<int> exclusion_used(exclusions.size(), 0);
    std::size_t passed = 0;
    std::size_t total = 0;
    std::size_t excluded = 0;
    for (const json& entry : data) {
        if (!entry.contains("pattern")) {
            continue; // a comment entry
        }
        ++total;
        const json inputs = entry.value("inputs", json());
        bool is_excluded = false;
        for (std::size_t k = 0; k < exclusions.size(); ++k) {
            const json& ex = exclusions[k];
            if (ex.at("pattern") == entry.at("pattern") && ex.value("inputs", json()) == inputs) {
                ++exclusion_used[k];
                is_excluded = true;
            }
        }
        if (is_excluded) {
            ++excluded;
            continue;
        }
        const std::string problem = run_entry(entry);
        if (problem.empty()) {
            ++passed;
        } else {
            ADD_FAILURE() << "pattern " << entry.at("pattern").dump() << " inputs " << inputs.dump()
                          << ": " << problem;
        }
    }
    for (std::size_t k = 0; k < exclusions.size(); ++k) {
        EXPECT_GT(exclusion_used[k], 0) << "exclusion matches no case: " << exclusions[k].dump();
    }
    std::printf("urlpatterntestdata.json: %zu/%zu passed, %zu excluded\n", passed, total - excluded,
                excluded);
}

// The grant check builds these two patterns from the workspace address and matches every
// navigation against them; each row is a URL an attacker or a user could produce.
TEST(UrlPatternGrant, WorkspacePatterns) {
    auto apex = UrlPattern::create("https://velta.app/*");
    auto www = UrlPattern::create("https://www.velta.app/*");
    ASSERT_TRUE(apex.has_value()) << apex.error().message;
    ASSERT_TRUE(www.has_value()) << www.error().message;
    struct Row {
        const char* url;
        bool apex;
        bool www;
    };
    const Row rows[] = {
        {"https://velta.app/", true, false},
        {"https://velta.app", true, false},
        {"https://velta.app/app/", true, false},
        {"https://velta.app/app/settings?tab=1#top", true, false},
        {"https://velta.app/a/b/c/%2e%2e/d?x=y&z", true, false},
        {"https://www.velta.app/app/", false, true},
        {"https://www.velta.app/?q#f", false, true},
        {"https://api.velta.app/", false, false},
        {"https://evil.www.velta.app/", false, false},
        {"https://velta.app.evil.test/", false, false},
        {"https://www.velta.app.evil.test/app/", false, false},
        {"https://evilvelta.app/", false, false},
        {"https://velta.app@evil.test/", false, false},
        {"https://evil.test/@velta.app/", false, false},
        {"https://evil.test\\@velta.app/", false, false},
        {"https://user:pass@velta.app/", true, false},
        {"http://velta.app/", false, false},
        {"http://www.velta.app/", false, false},
        {"wss://velta.app/", false, false},
        {"https://velta.app:8443/", false, false},
        {"https://www.velta.app:8443/", false, false},
        {"https://velta.app:443/app/", true, false},
        {"https://www.velta.app:443/", false, true},
        {"https://vеlta.app/", false, false}, // Cyrillic 'е' (U+0435)
        {"https://VELTA.APP/app/", true, false},
        {"https://WWW.Velta.App/", false, true},
        {"https://velta.app./", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(apex->test(row.url), row.apex);
        EXPECT_EQ(www->test(row.url), row.www);
        auto parsed = parse_url(row.url);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(apex->test(*parsed), row.apex);
        EXPECT_EQ(www->test(*parsed), row.www);
    }
}

// Translation of the generated ECMAScript expressions ("v" flag) to the matcher's syntax: what
// must be rejected as a syntax error, what the matcher cannot express, and what must behave
// as in ECMAScript.
TEST(UrlPatternRegex, TranslationRejectsAndAccepts) {
    struct Row {
        const char* pattern;
        bool ok;
        const char* message_part; // for failures
    };
    const Row rows[] = {
        {"^(a(?=b))$", false, "lookaround"},
        {"^(a(?<!b))$", false, "lookaround"},
        {"^(a)\\1$", false, "backreference"},
        {"^([\\q{ab}])$", false, "\\q"},
        {"^(\\m)$", false, "invalid escape"},
        {"^([(])$", false, "invalid character"},
        {"^([a&&b&&])$", false, "character class"},
        {"^(a{2,1})$", false, "out of order"},
        {"^(a{)$", false, "lone"},
        {"^((?R))$", false, "invalid group"},
        {"^([a-z]--[aeiou])$", true, ""},
        {"^(\\u{1F600}\\uD83D\\uDE00)$", true, ""},
        {"^(?<year>\\d{4})$", true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        auto compiled = urlpattern::ComponentRegex::compile(row.pattern, false);
        EXPECT_EQ(compiled.has_value(), row.ok);
        if (!compiled && !row.ok) {
            EXPECT_NE(compiled.error().message.find(row.message_part), std::string::npos)
                << compiled.error().message;
        }
    }
}

// Groups and classes nest up to 256 deep (the component's own group counts as one); deeper, and
// a hundred thousand deep as a hostile pattern would, is refused with a message, not a crash.
TEST(UrlPatternRegex, NestingDepth) {
    const auto nested = [](std::size_t depth, char open, char close) {
        return "^(" + std::string(depth, open) + "a" + std::string(depth, close) + ")$";
    };
    struct Row {
        std::string pattern;
        bool ok;
    };
    const Row rows[] = {
        {nested(100000, '[', ']'), false}, {nested(100000, '(', ')'), false},
        {nested(255, '(', ')'), true},     {nested(256, '(', ')'), false},
        {nested(255, '[', ']'), true},     {nested(256, '[', ']'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern.substr(0, 12) + "… of " + std::to_string(row.pattern.size()));
        auto compiled = urlpattern::ComponentRegex::compile(row.pattern, false);
        ASSERT_EQ(compiled.has_value(), row.ok);
        if (row.ok) {
            EXPECT_TRUE(compiled->matches("a"));
        } else {
            EXPECT_EQ(compiled.error().message,
                      "regular expression nests groups or classes more than 256 deep");
        }
    }
}

// Unicode property escapes: the names ECMAScript gives the general categories (alone or after
// gc=), scripts only after sc=, Any and ASCII; what ECMAScript rejects and what the matcher has
// no equivalent for both fail to construct. Each accepted escape is also checked on a letter it
// must and one it must not match.
TEST(UrlPatternRegex, PropertyEscapeNames) {
    struct Row {
        const char* escape;
        const char* inside;  // matched by the escape; "" when the escape must be refused
        const char* outside; // not matched
    };
    const Row rows[] = {
        {"\\p{L}", "\xC3\xA9", "1"},
        {"\\p{Letter}", "\xC3\xA9", "1"},
        {"\\p{gc=Lu}", "A", "a"},
        {"\\p{General_Category=Uppercase_Letter}", "A", "a"},
        {"\\P{Lu}", "a", "A"},
        {"\\p{digit}", "7", "x"},
        {"\\p{sc=Greek}", "\xCE\xB1", "a"},
        {"\\p{Script=Han}", "\xE4\xB8\xAD", "a"},
        {"\\P{sc=Latin}", "\xCE\xB1", "a"},
        {"\\p{Any}", "\xF0\x9F\x98\x80", ""},
        {"\\p{ASCII}", "~", "\xC3\xA9"},
        {"\\P{ASCII}", "\xC3\xA9", "~"},
        {"\\p{Greek}", "", ""},      // a script needs sc=
        {"\\p{sc=Lu}", "", ""},      // not a script
        {"\\p{gc=Greek}", "", ""},   // not a category
        {"\\p{gc=Any}", "", ""},     // a binary property takes no key
        {"\\p{sc=Grek}", "", ""},    // short script names are not offered
        {"\\p{scx=Greek}", "", ""},  // Script_Extensions has no equivalent
        {"\\p{Alphabetic}", "", ""}, // nor do the other binary properties
        {"\\p{lu}", "", ""},         // names are case-sensitive
        {"\\p{Klingon}", "", ""},
        {"\\p{}", "", ""},
        {"\\p{L", "", ""},
        {"\\p{L-u}", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.escape);
        auto compiled =
            urlpattern::ComponentRegex::compile(std::string("^(") + row.escape + ")$", false);
        ASSERT_EQ(compiled.has_value(), *row.inside != '\0');
        if (!compiled) {
            continue;
        }
        EXPECT_TRUE(compiled->matches(row.inside));
        if (*row.outside != '\0') {
            EXPECT_FALSE(compiled->matches(row.outside));
        }
    }
}

// The script table names only scripts the matcher knows: each one compiles, and matches
// something or nothing without failing.
TEST(UrlPatternRegex, EveryKnownScriptCompiles) {
    const auto scripts = urlpattern::known_scripts();
    EXPECT_TRUE(std::is_sorted(scripts.begin(), scripts.end()));
    for (const std::string_view script : scripts) {
        auto compiled = urlpattern::ComponentRegex::compile(
            "^([\\p{sc=" + std::string(script) + "}a])$", false);
        EXPECT_TRUE(compiled.has_value()) << script;
    }
}

// Many property escapes in one pattern construct (each name is looked up in a table; the
// construction time itself is measured in bench/urlpattern_bench.cpp).
TEST(UrlPatternCreate, ManyPropertyEscapes) {
    std::string pathname = "/([";
    for (int i = 0; i < 600; ++i) {
        pathname += i % 2 == 0 ? "\\p{L}" : "\\p{sc=Greek}";
    }
    pathname += "]+)";
    UrlPatternInit init;
    init.pathname = pathname;
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    // Components are matched in their canonical form, where non-ASCII letters are
    // percent-encoded.
    EXPECT_TRUE(pattern->test("https://velta.app/abc"));
    EXPECT_FALSE(pattern->test("https://velta.app/\xCE\xB1"));
    EXPECT_FALSE(pattern->test("https://velta.app/1"));
}

TEST(UrlPatternRegex, MatchesLikeEcmaScript) {
    struct Row {
        const char* pattern;
        bool ignore_case;
        const char* input;
        bool match;
    };
    const Row rows[] = {
        {"^([[a-z]--[aeiou]]+)$", false, "xyz", true}, // v-mode subtraction
        {"^([[a-z]--[aeiou]]+)$", false, "xaz", false},
        {"^([\\d&&[0-4]])$", false, "3", true}, // v-mode intersection
        {"^([\\d&&[0-4]])$", false, "7", false},
        {"^(.)$", false, "\n", false}, // '.' stops at line terminators
        {"^(.)$", false, "\xE2\x80\xA8", false},
        {"^(.)$", false, "\xF0\x9F\x98\x80", true}, // one code point, not two units
        {"^(\\s)$", false, "\xC2\xA0", true},       // ECMAScript \s includes NBSP
        {"^(\\w)$", false, "\xC3\xA9", false},      // \w is ASCII only
        {"^(abc)$", true, "ABC", true},
        {"^(abc)$", false, "ABC", false},
        {"^([^])$", false, "\n", true},
        {"^([])$", false, "a", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " on " + row.input);
        auto compiled = urlpattern::ComponentRegex::compile(row.pattern, row.ignore_case);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
        EXPECT_EQ(compiled->matches(row.input), row.match);
    }
}

// hasRegExpGroups: only a custom expression counts; one that spells a wildcard is normalised to
// the wildcard first and does not.
TEST(UrlPatternCreate, HasRegexpGroups) {
    struct Row {
        const char* pattern;
        bool has_regexp_groups;
    };
    const Row rows[] = {
        {"https://velta.app/*", false},
        {"https://velta.app/:id", false},
        {"https://velta.app/(.*)", false},
        {"https://velta.app/:id([^\\/]+?)", false},
        {"https://velta.app/:id(\\d+)", true},
        {"https://(www\\.)?velta.app/", true},
        {"https://velta.app/#(top|bottom)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        auto pattern = UrlPattern::create(row.pattern);
        ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
        EXPECT_EQ(pattern->has_regexp_groups(), row.has_regexp_groups);
    }
}

// A component's pattern string builds the same component again. Fixed text that canonicalises
// to nothing (a "#" in an opaque path) sits between the parts around it and must not change how
// they are written.
TEST(UrlPatternCreate, ComponentPatternRebuildsTheComponent) {
    struct Row {
        const char* pathname;
        const char* written;
        const char* url;
        bool matches;
    };
    const Row rows[] = {
        {":number#([0=9]+)", "{:number}([0=9]+)", "data:8675309", true},
        {":number#([0=9]+)", "{:number}([0=9]+)", "data:x", false},
        {":a#*", "{:a}(.*)", "data:text", true},
        {"#:a", ":a", "data:text", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pathname);
        UrlPatternInit init;
        init.protocol = "data";
        init.pathname = row.pathname;
        auto pattern = UrlPattern::create(init);
        ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
        EXPECT_EQ(pattern->pathname(), row.written);
        init.pathname = pattern->pathname();
        auto rebuilt = UrlPattern::create(init);
        ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message;
        EXPECT_EQ(rebuilt->pathname(), row.written);
        EXPECT_EQ(pattern->test(row.url), row.matches);
        EXPECT_EQ(rebuilt->test(row.url), row.matches);
    }
}

// A record's hash loses one leading "#", and a hash pattern may itself begin with "#" (the
// character needs no escape): written back into a record, it needs a "#" in front to stay the
// same pattern.
TEST(UrlPatternCreate, HashPatternBeginningWithHashReadsBackFromARecord) {
    UrlPatternInit init;
    init.protocol = "http";
    init.hash = "##*baz";
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    EXPECT_EQ(pattern->hash(), "#*baz");

    init.hash = "#" + pattern->hash();
    auto rebuilt = UrlPattern::create(init);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message;
    EXPECT_EQ(rebuilt->hash(), "#*baz");
    init.hash = pattern->hash();
    auto stripped = UrlPattern::create(init);
    ASSERT_TRUE(stripped.has_value()) << stripped.error().message;
    EXPECT_EQ(stripped->hash(), "*baz");

    for (const auto& [url, matches] : {std::pair{"http://example.com/##baz", true},
                                       std::pair{"http://example.com/#baz", false}}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(pattern->test(url), matches);
        EXPECT_EQ(rebuilt->test(url), matches);
        EXPECT_EQ(stripped->test(url), true);
    }
}

TEST(UrlPatternMatch, ExecReportsGroupsAndUndefined) {
    UrlPatternInit init;
    init.pathname = "/:kind/:id?";
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
    auto result = pattern->exec("https://velta.app/files");
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->pathname.groups.size(), 2U);
    EXPECT_EQ(result->pathname.groups[0].first, "kind");
    EXPECT_EQ(result->pathname.groups[0].second, std::optional<std::string>("files"));
    EXPECT_EQ(result->pathname.groups[1].first, "id");
    EXPECT_FALSE(result->pathname.groups[1].second.has_value()); // JS undefined
}

// A 1 MiB URL against a wildcard pattern and against a pattern whose regular expression would
// backtrack badly in a backtracking engine; both finish quickly.
TEST(UrlPatternMatch, OneMebibyteUrlCompletes) {
    std::string path;
    path.reserve(1 << 20);
    while (path.size() < (1U << 20)) {
        path += "/segment";
    }
    const std::string url = "https://velta.app" + path + "x";
    UrlPatternInit nested;
    nested.pathname = "(/(?:[a-z]+)*)*y";
    const auto grant = UrlPattern::create("https://velta.app/*");
    const auto repeated = UrlPattern::create("https://velta.app/:seg+");
    const auto hostile = UrlPattern::create(nested);
    ASSERT_TRUE(grant.has_value());
    ASSERT_TRUE(repeated.has_value());
    ASSERT_TRUE(hostile.has_value()) << hostile.error().message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(grant->test(url));
    const auto result = repeated->exec(url);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->pathname.groups.size(), 1U);
    EXPECT_EQ(result->pathname.groups[0].second->size(), url.size() - 18);
    EXPECT_FALSE(hostile->test(url));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 20);
}

} // namespace
} // namespace velta::web
