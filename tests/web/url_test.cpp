/*
 * Tests the URL parser, host parser, origins and percent-encoding, first against WPT data files
 * and then against tables written for this project. The WPT tests wrap each case in a function
 * that returns an empty string or a description of the problem, and hand it to an Exclusions
 * object, which decides whether a problem is a failure or a documented exception. That object
 * reports when it is destroyed, so it has to outlive the loop over the data. Parsing tests and
 * setter tests compare their results through the same field-by-field helper. The closing tests
 * feed in long labels and inputs of about a mebibyte.
 */
#include "test_data.hpp"
#include "url_setters.hpp"
#include "web/url.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velta::web {
namespace {

using nlohmann::json;
using velta::testing::apply_setter;

json load_testdata(const std::string& name) {
    return testing::read_test_json(testing::test_data_path("wpt-url/" + name));
}

// dump() keeps the quotes, so an empty base shows as "" and stays distinct from no base at all.
std::string describe_base(const json& base) {
    return base.is_string() ? base.dump() : "null";
}

// The documented exclusions (tests/web/url_exclusions.json). Each names one case of one data file;
// a case that is excluded but no longer fails, or cannot be found, fails the test so the list stays
// exact.
class Exclusions {
public:
    // Loads just the entries for one data file. Each is stored under the JSON text of its "case",
    // which has to equal the text of the key that the test passes to run(). Objects keep their
    // members sorted by name, so the order in which the file writes them does not matter.
    explicit Exclusions(const std::string& file) : m_file(file) {
        const json all =
            testing::read_test_json(testing::source_path("tests/web/url_exclusions.json"));
        for (const auto& entry : all.at("exclusions")) {
            if (entry.at("file") != file) {
                continue;
            }
            // A missing reason fails the test, but the entry is still registered, so the case does
            // not also show up as an ordinary failure.
            EXPECT_TRUE(entry.contains("reason") && !entry.at("reason").get<std::string>().empty())
                << "exclusion without a reason: " << entry.dump();
            // False means not met yet. Listing the same case twice leaves one entry.
            m_keys.emplace(entry.at("case").dump(), false);
        }
    }

    // Runs one case: `check` returns an empty string on success, else what went wrong.
    void run(const json& key, const std::function<std::string()>& check) {
        ++m_total;
        // The check runs for excluded cases too; that is how an exclusion that has become needless
        // is noticed.
        const std::string problem = check();
        const auto it = m_keys.find(key.dump());
        if (it != m_keys.end()) {
            // Marked as seen whether or not the check failed, so a needless exclusion gives one
            // message here and no second one from the destructor.
            it->second = true;
            ++m_excluded;
            EXPECT_FALSE(problem.empty())
                << m_file << ": excluded case passes now, remove its exclusion: " << key.dump();
            return;
        }
        // A problem is a non-fatal failure, so the remaining cases of the file still run.
        if (problem.empty()) {
            ++m_passed;
        } else {
            ADD_FAILURE() << m_file << ": " << key.dump() << ": " << problem;
        }
    }

    // An entry still marked false matched no case, for example because its text has a typo. The
    // printed total leaves exclusions out: 100 cases with 3 excluded and no failures give "97/97
    // passed, 3 excluded".
    ~Exclusions() {
        for (const auto& [key, seen] : m_keys) {
            EXPECT_TRUE(seen) << m_file << ": excluded case not found in the data: " << key;
        }
        std::printf("%s: %d/%d passed, %d excluded\n", m_file.c_str(), m_passed,
                    m_total - m_excluded, m_excluded);
    }

    // A copy would check and print the same list a second time when it was destroyed.
    Exclusions(const Exclusions&) = delete;
    Exclusions& operator=(const Exclusions&) = delete;

private:
    std::string m_file;
    // The case as JSON text, with whether run() has met it.
    std::map<std::string, bool> m_keys;
    // Counts excluded cases as well; what is neither passed nor excluded has failed.
    int m_total = 0;
    int m_passed = 0;
    int m_excluded = 0;
};

// Returns an empty string when every field named in `expected` matches, else all the mismatches in
// one message. Fields that `expected` leaves out are not compared, so a setter case can list just
// those it cares about.
std::string compare_fields(const Url& url, const json& expected) {
    std::ostringstream out;
    // The getters capture `url` by reference and run only for fields that are compared. They must
    // not outlive this call.
    const std::vector<std::pair<const char*, std::function<std::string()>>> getters = {
        {"href", [&] { return url.href(); }},
        {"origin", [&] { return url.origin().serialize(); }},
        {"protocol", [&] { return url.protocol(); }},
        {"username", [&] { return url.username; }},
        {"password", [&] { return url.password; }},
        {"host", [&] { return url.host_and_port(); }},
        {"hostname", [&] { return url.hostname(); }},
        {"port", [&] { return url.port_string(); }},
        {"pathname", [&] { return url.pathname(); }},
        {"search", [&] { return url.search(); }},
        {"hash", [&] { return url.hash(); }},
    };
    for (const auto& [name, getter] : getters) {
        if (!expected.contains(name)) {
            continue;
        }
        const std::string actual = getter();
        if (actual != expected.at(name).get<std::string>()) {
            // Writing the value as JSON puts it in quotes and escapes control characters, so stray
            // spaces or tabs can be seen.
            out << name << " is " << json(actual).dump() << ", expected "
                << expected.at(name).dump() << "; ";
        }
    }
    return out.str();
}

TEST(UrlConformance, UrlTestData) {
    const json data = load_testdata("urltestdata.json");
    ASSERT_TRUE(data.is_array());
    Exclusions exclusions("urltestdata.json");
    for (const auto& entry : data) {
        if (entry.is_string()) {
            continue; // a comment
        }
        // The result depends on both values, so both identify the case.
        const json key = {{"input", entry.at("input")}, {"base", entry.at("base")}};
        // The return type is spelled out because the branches return both string literals and
        // std::string.
        exclusions.run(key, [&]() -> std::string {
            // Declared outside the block below because parse_url receives a pointer to it; null
            // stands for no base.
            std::optional<Url> base;
            if (entry.at("base").is_string()) {
                auto parsed_base = parse_url(entry.at("base").get<std::string>());
                if (!parsed_base) {
                    // If a failure is expected, a base that does not parse already counts as that
                    // failure.
                    return entry.value("failure", false) ? "" : "base did not parse";
                }
                base = std::move(*parsed_base);
            }
            const auto url =
                parse_url(entry.at("input").get<std::string>(), base ? &*base : nullptr);
            // A case without a "failure" member is expected to parse.
            if (entry.value("failure", false)) {
                return url ? "parsed as " + url->href() + ", expected failure" : "";
            }
            if (!url) {
                return "failed to parse against base " + describe_base(entry.at("base"));
            }
            return compare_fields(*url, entry);
        });
    }
}

// The host parser alone and inside a URL, as the WPT runs toascii.json.
TEST(UrlConformance, ToAscii) {
    const json data = load_testdata("toascii.json");
    ASSERT_TRUE(data.is_array());
    Exclusions exclusions("toascii.json");
    for (const auto& entry : data) {
        if (entry.is_string()) {
            continue;
        }
        // A null output means the input must be refused; a string is the host it must become.
        const std::string input = entry.at("input");
        const json& output = entry.at("output");
        exclusions.run(json{{"input", input}}, [&]() -> std::string {
            // Both parses add to the same text, so one report shows whether the host parser, the
            // URL parser or both went wrong.
            std::string problem;
            const auto host = parse_host(input, false);
            if (output.is_null() && host) {
                problem += "host parser gave " + *host + ", expected failure; ";
            } else if (output.is_string() && !host) {
                // This branch comes before the comparison because the next one dereferences the
                // host.
                problem += "host parser failed; ";
            } else if (output.is_string() && *host != output.get<std::string>()) {
                problem += "host parser gave " + *host + "; ";
            }
            // The fixed path reveals input that ends the host early: "a/b" would give the host "a"
            // and the path "/b/x", which the pathname check catches.
            const auto url = parse_url("https://" + input + "/x");
            if (output.is_null() && url) {
                problem += "URL parsed as " + url->href() + "; ";
            } else if (output.is_string() &&
                       (!url || url->hostname() != output.get<std::string>() ||
                        url->pathname() != "/x")) {
                problem += "URL gave " + (url ? url->href() : std::string("failure")) + "; ";
            }
            return problem;
        });
    }
}

TEST(UrlConformance, Setters) {
    const json data = load_testdata("setters_tests.json");
    ASSERT_TRUE(data.is_object());
    Exclusions exclusions("setters_tests.json");
    for (const auto& [setter, cases] : data.items()) {
        // The file is one object keyed by setter name, and this key holds remarks instead of
        // cases.
        if (setter == "comment") {
            continue;
        }
        for (const auto& entry : cases) {
            const json key = {{"setter", setter},
                              {"href", entry.at("href")},
                              {"new_value", entry.at("new_value")}};
            exclusions.run(key, [&]() -> std::string {
                // Parsed afresh for each case, since the setter changes the URL in place.
                auto url = parse_url(entry.at("href").get<std::string>());
                if (!url) {
                    return "href did not parse";
                }
                // False means the name is unknown. A setter that refuses its value still returns
                // true, so a refusal shows only in the fields compared below.
                if (!apply_setter(*url, setter, entry.at("new_value").get<std::string>())) {
                    return "unknown setter";
                }
                return compare_fields(*url, entry.at("expected"));
            });
        }
    }
}

// Origins as a permission check sees them: the workspace's origin must match only the workspace.
TEST(UrlOrigin, PermissionRelevantOrigins) {
    // Origins leave the path out, so any page of the workspace would serve equally well here.
    const Origin workspace = parse_url("https://velta.app/app/").value().origin();
    struct Case {
        const char* input;
        const char* base;              // nullptr: parsed alone
        const char* origin;            // nullptr: the parse must fail
        const char* host;              // the serialised host
        bool same_origin_as_workspace; // with https://velta.app
    };
    // The rows probe what decides the host. Text before "@" is userinfo; a backslash ends the host
    // like a slash, so a later "@" belongs to the path. Tabs and line breaks are dropped, and
    // "%2E" becomes a dot. Port 443 is the https default and vanishes, while 8443 makes another
    // origin, as does a trailing dot. "https:" alone borrows the host of a base with the same
    // scheme; "http:" cannot. A blob URL takes the origin of the URL inside it although its own
    // host is empty.
    const Case cases[] = {
        {"https://velta.app/app/index.html", nullptr, "https://velta.app", "velta.app", true},
        {"https://velta.app.evil.test/", nullptr, "https://velta.app.evil.test",
         "velta.app.evil.test", false},
        {"https://evil.test/velta.app/", nullptr, "https://evil.test", "evil.test", false},
        {"https://velta.app@evil.test/", nullptr, "https://evil.test", "evil.test", false},
        {"https://evil.test@velta.app/", nullptr, "https://velta.app", "velta.app", true},
        {"https://velta.app:pw@evil.test/", nullptr, "https://evil.test", "evil.test", false},
        {"https://evil.test\\@velta.app/", nullptr, "https://evil.test", "evil.test", false},
        {"https://VELTA.APP/", nullptr, "https://velta.app", "velta.app", true},
        {"https://velta.app./", nullptr, "https://velta.app.", "velta.app.", false},
        {"https://velta.app:443/", nullptr, "https://velta.app", "velta.app", true},
        {"https://velta.app:8443/", nullptr, "https://velta.app:8443", "velta.app", false},
        {"http://velta.app/", nullptr, "http://velta.app", "velta.app", false},
        {"http:", nullptr, nullptr, nullptr, false},
        {"http:", "https://velta.app/app/", nullptr, nullptr, false},
        {"https:", "https://velta.app/app/", "https://velta.app", "velta.app", true},
        {"//evil.test/x", "https://velta.app/app/", "https://evil.test", "evil.test", false},
        {"https://velta%2Eapp/", nullptr, "https://velta.app", "velta.app", true},
        {"https://velta%2eapp%00/", nullptr, nullptr, nullptr, false},
        {"https://v\xD0\xB5lta.app/", nullptr, "https://xn--vlta-v4d.app", "xn--vlta-v4d.app",
         false},
        {"https://\xEF\xBD\x96\xEF\xBD\x85lta.app/", nullptr, "https://velta.app", "velta.app",
         true}, // full-width letters map to ASCII
        {"https://velta\xE3\x80\x82"
         "app/",
         nullptr, "https://velta.app", "velta.app", true},
        {"https:\\\\velta.app\\app", nullptr, "https://velta.app", "velta.app", true},
        {"https:velta.app/", nullptr, "https://velta.app", "velta.app", true},
        {"\t https://vel\tta.a\npp/\r\n ", nullptr, "https://velta.app", "velta.app", true},
        {"https://velta.app\t.evil.test/", nullptr, "https://velta.app.evil.test",
         "velta.app.evil.test", false},
        {"https://0x7f.1/", nullptr, "https://127.0.0.1", "127.0.0.1", false},
        {"https://velta.app%2F.evil.test/", nullptr, nullptr, nullptr, false},
        {"blob:https://velta.app/uuid", nullptr, "https://velta.app", "", true},
        {"file:///velta.app/", nullptr, "null", "", false},
        {"velta://velta.app/", nullptr, "null", "velta.app", false},
        {"data:text/html,velta.app", nullptr, "null", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Lives until the end of the iteration because parse_url takes its address.
        std::optional<Url> base;
        if (c.base) {
            base = parse_url(c.base).value();
        }
        const auto url = parse_url(c.input, base ? &*base : nullptr);
        // Rows that must fail stop here, so their host and same-origin columns are not read.
        if (!c.origin) {
            // The message is evaluated only if the expectation fails, which is when there is a URL
            // to print.
            EXPECT_FALSE(url.has_value()) << url->href();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        const Origin origin = url->origin();
        EXPECT_EQ(origin.serialize(), c.origin);
        // Checked apart from the origin, since the two can differ: a custom scheme gives the
        // origin "null" yet keeps its host.
        EXPECT_EQ(url->hostname(), c.host);
        EXPECT_EQ(origin.same_origin(workspace), c.same_origin_as_workspace);
    }
}

TEST(UrlOrigin, OpaqueOriginsAreNeverSameOrigin) {
    const Origin data = parse_url("data:,x").value().origin();
    EXPECT_TRUE(data.opaque);
    // Even compared with itself the answer is no, so same_origin cannot be a plain comparison of
    // fields.
    EXPECT_FALSE(data.same_origin(data));
    // The same scheme, host and port with different paths is one origin.
    const Origin a = parse_url("https://velta.app:8443/").value().origin();
    const Origin b = parse_url("https://velta.app:8443/other").value().origin();
    EXPECT_TRUE(a.same_origin(b));
    ASSERT_TRUE(a.port.has_value());
    EXPECT_EQ(*a.port, 8443);
}

TEST(UrlPercentEncoding, EncodeSetsAndDecoding) {
    struct EncodeCase {
        std::string input;
        PercentEncodeSet set;
        bool space_as_plus;
        std::string expected;
    };
    // Pairs of rows show where the sets differ. "/", ":" and "@" stay in a path but are encoded in
    // userinfo. The apostrophe is encoded only in the query of a special scheme, "#" in both query
    // sets but not in a fragment, and the backquote only in the fragment. Encoding works on bytes,
    // so one three-byte character becomes three escapes.
    const EncodeCase encode_cases[] = {
        {"Say what\xE2\x80\xBD", PercentEncodeSet::userinfo, false, "Say%20what%E2%80%BD"},
        {"a/b:c@d", PercentEncodeSet::path, false, "a/b:c@d"},
        {"a/b:c@d", PercentEncodeSet::userinfo, false, "a%2Fb%3Ac%40d"},
        {"'#`", PercentEncodeSet::query, false, "'%23`"},
        {"'#`", PercentEncodeSet::special_query, false, "%27%23`"},
        {"'#`", PercentEncodeSet::fragment, false, "'#%60"},
        {"$%&+,", PercentEncodeSet::component, false, "%24%25%26%2B%2C"},
        {"a b~*", PercentEncodeSet::application_x_www_form_urlencoded, true, "a+b%7E*"},
        {"\x7F\x01~", PercentEncodeSet::c0_control, false, "%7F%01~"},
        {"\xFF", PercentEncodeSet::c0_control, false, "%EF%BF%BD"}, // invalid UTF-8 -> U+FFFD
    };
    for (const auto& c : encode_cases) {
        EXPECT_EQ(percent_encode(c.input, c.set, c.space_as_plus), c.expected) << c.input;
    }
    // "%25" gives "%" and "%41" gives "A", while "%s" and "%1G" stay as written because two hex
    // digits do not follow. Lower-case digits are accepted.
    EXPECT_EQ(percent_decode("%25%s%1G%41%e2%80%bd"), "%%s%1GA\xE2\x80\xBD");
    EXPECT_EQ(percent_decode("100%"), "100%");
    // U+FFFD in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(percent_decode_utf8_lossy("%F0%9F%92%A9"), "\xF0\x9F\x92\xA9");
    EXPECT_EQ(percent_decode_utf8_lossy("a%FFb"), "a" + fffd + "b");
    EXPECT_EQ(percent_decode_utf8_lossy("%E2%82"), fffd); // truncated: one replacement
    // 0xED cannot be followed by 0xA0, so no two of these bytes belong together and each is
    // replaced by itself.
    EXPECT_EQ(percent_decode_utf8_lossy("%ED%A0%80"), fffd + fffd + fffd); // a surrogate
    // The broken sequence must not swallow the letter after it.
    EXPECT_EQ(percent_decode_utf8_lossy("%E2%82A"), fffd + "A");
}

TEST(UrlParser, InvalidUtf8InputDecodesToReplacementCharacters) {
    // Each part ends in a broken sequence: an impossible byte, a lead byte cut off by "#", and two
    // bytes of three at the end. Each becomes one U+FFFD, and the "?" and "#" still divide the
    // URL.
    const auto url = parse_url("https://velta.app/a\xFF?q\xC3#f\xE2\x82");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->pathname(), "/a%EF%BF%BD");
    EXPECT_EQ(url->search(), "?q%EF%BF%BD");
    EXPECT_EQ(url->hash(), "#f%EF%BF%BD");
    EXPECT_FALSE(parse_url("https://velta\xFF.app/").has_value()); // U+FFFD is not a domain
}

TEST(UrlParser, StateOverridesThatNeedABaseFailWithoutOne) {
    for (const UrlState state : {UrlState::no_scheme, UrlState::relative, UrlState::relative_slash,
                                 UrlState::special_relative_or_authority}) {
        // A new URL for each state, because an override parse works on the object it is given.
        Url url = parse_url("https://velta.app/app/").value();
        EXPECT_FALSE(parse_url_with_override("x/y", url, state));
    }
}

// The protocol setter keeps the host it finds; only the parser reads a file URL's "localhost" as
// the empty host, so the changed URL reads back one step shorter and is stable from then on.
TEST(UrlParser, ProtocolSetterToFileKeepsLocalhostUntilReadAgain) {
    // One slash is enough after a special scheme, so the host is "localhost". The ":1234" belongs
    // to the path; a real port would make the change to "file" have no effect.
    Url url = parse_url("https:/localhost/example.net:1234").value();
    ASSERT_TRUE(apply_setter(url, "protocol", "file"));
    EXPECT_EQ(url.href(), "file://localhost/example.net:1234");
    const Url read = parse_url(url.href()).value();
    EXPECT_EQ(read.href(), "file:///example.net:1234");
    // Reading the second form again must change nothing.
    EXPECT_EQ(parse_url(read.href()).value().href(), read.href());
}

// Host forms the URL Pattern code relies on when it canonicalises hosts on their own.
TEST(UrlHost, HostParserForms) {
    struct Case {
        const char* input;
        // True selects the rules for hosts of non-special schemes, which percent-encode and do not
        // convert to ASCII.
        bool is_opaque;
        const char* expected; // nullptr: failure
    };
    // IPv6 shortens the longest run of zeros, so three win over two. IPv4 parts may be octal or
    // hex: 0300 is 192 and 0xa8 is 168. A single number fills all four bytes, so 4294967295 (2^32
    // - 1) is the last that fits. A final label that looks like a number forces IPv4, hence
    // "foo.09" fails and "09.foo" does not. With is_opaque, "%41" stays encoded and an empty host
    // is allowed.
    const Case cases[] = {
        {"[0:0:0:0:0:0:0:1]", false, "[::1]"},
        {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},
        {"[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]"},
        {"[1::2::3]", false, nullptr},
        {"[::1", false, nullptr},
        {"0300.0xa8.0.1", false, "192.168.0.1"},
        {"4294967295", false, "255.255.255.255"},
        {"4294967296", false, nullptr},
        {"1.2.3.4.5", false, nullptr},
        {"foo.09", false, nullptr},
        {"foo.0x", false, nullptr}, // ends in a number, so it must be an address
        {"0x", false, "0.0.0.0"},
        {"-\xC3\xBC", false, "xn----eha"}, // hyphens are not checked
        {"\xC3\xBC"
         "a--x",
         false, "xn--a--x-zra"},
        {"\xC3\xBC-.\xEF\xBC\xA1", false, "xn----dha.a"},
        {"xn--zca.\xC3\xBC", false, "xn--zca.xn--tda"},
        {"xn--a.\xC3\xBC", false, nullptr},    // bad Punycode in a non-ASCII domain
        {"xn--a", false, "xn--a"},             // but an ASCII domain is only lowercased
        {"xn--abc-.\xC3\xBC", false, nullptr}, // decodes to ASCII only
        {"09.foo", false, "09.foo"},
        {"Ex%41mple.COM", false, "example.com"},
        {"ex ample", false, nullptr},
        {"ex ample", true, nullptr},
        {"EX%41\xC3\xA9", true, "EX%41%C3%A9"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto host = parse_host(c.input, c.is_opaque);
        if (!c.expected) {
            // *host is read only when the expectation fails, and then it holds a value.
            EXPECT_FALSE(host.has_value()) << *host;
        } else {
            ASSERT_TRUE(host.has_value()) << host.error().message;
            EXPECT_EQ(*host, c.expected);
        }
    }
    // value_or turns a failure into text that cannot match, so the message shows it. The literal
    // is split because the "c" would otherwise be read as part of the hex escape.
    EXPECT_EQ(domain_to_ascii("B\xC3\xBC"
                              "cher.de")
                  .value_or("failure"),
              "xn--bcher-kva.de");
    // Strict mode (a valid domain) adds the hyphen, STD3 and DNS length rules.
    EXPECT_FALSE(domain_to_ascii("a..b", true).has_value());
    // 64 letters, one more than a DNS label may have.
    EXPECT_FALSE(domain_to_ascii(std::string(64, 'a') + ".b", true).has_value());
    EXPECT_FALSE(domain_to_ascii("a_b.c", true).has_value());
    // Hyphens in both the third and fourth place are kept for prefixes such as "xn--".
    EXPECT_FALSE(domain_to_ascii("ab--c.d", true).has_value());
    EXPECT_FALSE(domain_to_ascii("-\xC3\xBC.d", true).has_value());
    // One trailing dot is valid even in strict mode, unlike the empty label in "a..b".
    EXPECT_EQ(domain_to_ascii("A.b.", true).value_or("failure"), "a.b.");
    // These two inputs were refused above; without strict mode they pass unchanged.
    EXPECT_EQ(domain_to_ascii("a_b.c").value_or("failure"), "a_b.c");
    EXPECT_EQ(domain_to_ascii("a..b").value_or("failure"), "a..b");
}

// A label has no length limit in a URL: one whose "xn--" form is longer than the 63 octets DNS
// allows converts, both from its Unicode form and from its "xn--" form, and either way the host
// is the same. (Punycode of 56 or 100 ASCII letters followed by one letter with a diacritic.)
TEST(UrlHost, LongInternationalizedLabels) {
    // The lengths straddle the limit. "xn--", 56 letters, "-" and three more characters make 4 +
    // 56 + 1 + 3 = 64 octets, while 55 letters make exactly 63.
    const std::string a56 = std::string(56, 'a');
    const std::string b100 = std::string(100, 'b');
    struct Case {
        std::string input;
        std::string host;
    };
    // The last row writes its letter as "U" plus a combining mark. Lower-casing and composing must
    // lead to the same host as the row before it.
    const Case cases[] = {
        {std::string(55, 'a') + "\xC3\xA9", "xn--" + std::string(55, 'a') + "-u3e"},
        {a56 + "\xC3\xA9", "xn--" + a56 + "-v6e"},
        {"xn--" + a56 + "-v6e", "xn--" + a56 + "-v6e"},
        {"XN--" + a56 + "-V6E", "xn--" + a56 + "-v6e"},
        {b100 + "\xC3\xBC.example", "xn--" + b100 + "-ykk.example"},
        {b100 + "U\xCC\x88.example", "xn--" + b100 + "-ykk.example"}, // u + combining diaeresis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = parse_url("https://" + c.input + "/");
        ASSERT_TRUE(url.has_value()) << url.error().message;
        EXPECT_EQ(url->hostname(), c.host);
        EXPECT_EQ(url->href(), "https://" + c.host + "/");
    }
    // In a domain that is not all ASCII, a long "xn--" label still has to decode to a valid
    // label ("-v6f" would put U+00EA after the letters, where "-v6e" puts U+00E9; "-v6!" is not
    // Punycode at all).
    EXPECT_EQ(parse_url("https://xn--" + a56 + "-v6e.\xC3\xA9/").value_or(Url{}).hostname(),
              "xn--" + a56 + "-v6e.xn--9ca");
    EXPECT_FALSE(parse_url("https://xn--" + a56 + "-v6!.\xC3\xA9/").has_value());
    // Strict mode keeps the DNS limit of 63 octets per label.
    EXPECT_FALSE(domain_to_ascii(a56 + "\xC3\xA9", true).has_value());
    // 63 octets still fit, so the refusal above comes from the single extra letter.
    EXPECT_EQ(domain_to_ascii(std::string(55, 'a') + "\xC3\xA9", true).value_or("failure"),
              "xn--" + std::string(55, 'a') + "-u3e");
}

// Long inputs of every shape parse without crashing (bench/url_bench.cpp measures that their cost
// per byte does not grow with the size).
class UrlLongInput : public ::testing::Test {
protected:
    static constexpr std::size_t mebibyte = 1024 * 1024;

    // Names each shape and pairs it with a function that builds an input of roughly n bytes. The
    // length is approximate: prefixes are added on top, and the loops stop at the first size that
    // reaches n.
    static std::vector<std::pair<std::string, std::function<std::string(std::size_t)>>> shapes() {
        return {
            {"path", [](std::size_t n) { return "https://velta.app/" + std::string(n, 'a'); }},
            {"segments",
             [](std::size_t n) {
                 std::string s = "https://velta.app";
                 // "%2e" counts as "." and ".." removes the "x" before it, so the input grows
                 // while the path stays short.
                 while (s.size() < n) {
                     s += "/%2e/x/..";
                 }
                 return s;
             }},
            {"query", [](std::size_t n) { return "https://velta.app/?" + std::string(n, ' '); }},
            {"host",
             [](std::size_t n) {
                 std::string s = "https://";
                 // Many tiny labels with mixed case, in contrast to one huge label. The last dot
                 // joins them to "app".
                 while (s.size() < n) {
                     s += "aB.";
                 }
                 return s + "app/";
             }},
            {"userinfo",
             [](std::size_t n) {
                 std::string s = "https://";
                 // Each further "@" shows that the text before it was still userinfo, so the
                 // parser has to revise what it took for the end many times.
                 while (s.size() < n) {
                     s += "u:@";
                 }
                 return s + "velta.app/";
             }},
            {"opaque", [](std::size_t n) { return "mailto:" + std::string(n, '\xE2'); }},
        };
    }
};

TEST_F(UrlLongInput, MebibyteInputsParse) {
    const auto path = parse_url("https://velta.app/" + std::string(mebibyte, 'a'));
    ASSERT_TRUE(path.has_value());
    // One more than the letters, for the leading slash.
    EXPECT_EQ(path->pathname().size(), mebibyte + 1);

    const auto query = parse_url("https://velta.app/?" + std::string(mebibyte, '"'));
    ASSERT_TRUE(query.has_value());
    // Each quote becomes "%22", three characters, and the "?" adds one.
    EXPECT_EQ(query->search().size(), 3 * mebibyte + 1);

    const auto host = parse_url("https://" + std::string(mebibyte, 'A') + ".app/");
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(host->hostname(), std::string(mebibyte, 'a') + ".app");

    // Non-ASCII domains that long are refused before Punycode, whose cost grows with the square
    // of a label's length.
    EXPECT_FALSE(parse_url("https://" + std::string(mebibyte / 2, 'a') + "\xC3\xA9/").has_value());
    // Here the short label is the non-ASCII one, which is enough to make the long "xn--" label
    // subject to decoding.
    EXPECT_FALSE(parse_url("https://\xC3\xA9.xn--" + std::string(mebibyte, 'a') + "/").has_value());

    // The value passes the largest port, 65535, at the sixth digit, so nearly all of the digits
    // follow a number already too big.
    const auto port = parse_url("https://velta.app:" + std::string(mebibyte, '1') + "/");
    EXPECT_FALSE(port.has_value());

    for (const auto& [name, make] : shapes()) {
        SCOPED_TRACE(name);
        // Whether each shape parses is left open; the result is dropped, and what counts is that
        // the call returns.
        EXPECT_NO_FATAL_FAILURE((void)parse_url(make(mebibyte)));
    }
}

} // namespace
} // namespace velta::web
