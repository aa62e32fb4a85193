// The opener's rules as data: scope entries from their stored values, the scope check of URLs
// and paths, the program rules, what may be handed to a launcher without "--", the argument
// vectors per platform and the texts of its failures.

#include "commands/opener_launch.hpp"
#include "commands/opener_scope.hpp"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::commands {
namespace {

using bridge::acl::AclValue;
using Map = AclValue::Map;
using Kind = OpenerScopeEntry::Kind;

// Stands for a call that names no program. This differs from naming an empty one, which the tables
// below spell as "".
constexpr std::optional<std::string_view> none = std::nullopt;

// Base directories from exactly these variables.
DirectoryContext directories(std::map<std::string, std::string, std::less<>> variables) {
    // Builds a context that does not read the real environment, so the expected paths hold on
    // whatever machine runs the tests. The convention is fixed to XDG for the same reason.
    DirectoryContext context;
    context.convention = DirectoryConvention::xdg;
    context.identifier = "app.velta.desktop";
    context.environment.variable =
        [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        // The map compares with std::less<>, which lets find() take the string_view directly. A
        // missing variable gives nullopt, which is not the same as a variable set to an empty
        // text.
        auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional(it->second);
    };
    // With these lookups empty, a directory can come only from the variables given above.
    context.environment.user_database_home = [] { return std::optional<std::string>(); };
    context.environment.executable = [] { return std::optional<std::string>(); };
    context.environment.platform_temp = [] { return std::optional<std::string>(); };
    return context;
}

// For entries that are known to be well formed. A conversion error makes value() throw, so a
// mistake in a test's own setup shows up as a failure and not as an entry that quietly matches
// nothing.
OpenerScopeEntry entry(const AclValue& value) {
    return convert_opener_entry(value, directories({{"HOME", "/home/u"}})).value();
}

// The family scope the program's grant table holds, converted as the family converts it.
OpenerScope program_scope() {
    OpenerScope scope;
    // None of the entries has an "app" key. They get the default program rule, which accepts calls
    // that name no program and refuses the others.
    for (const char* glob : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        scope.allow.push_back(entry(Map{{"url", glob}}));
    }
    return scope;
}

TEST(OpenerScopeCheck, TheProgramsScopeOpensWebMailAndTelephoneLinksWithoutAProgram) {
    struct Case {
        std::string_view url;
        std::optional<std::string_view> with;
        bool allowed;
    };
    const Case cases[] = {
        {"https://velta.app/docs/page?q=a%20b&x=1#section-2", none, true},
        {"http://example.com/", none, true},
        {"mailto:someone@example.com?subject=Hi", none, true},
        {"tel:+1-555-0100", none, true},
        {"https://", none, true}, // the glob is over the text, nothing parses it
        {"HTTPS://velta.app/docs", none, false},
        {"Https://velta.app/docs", none, false},
        {"MAILTO:someone@example.com", none, false},
        {"file:///etc/passwd", none, false},
        {"javascript:alert(1)", none, false},
        {"javascript:alert(1)//https://x", none, false},
        {"ftp://example.com/file", none, false},
        {" https://velta.app", none, false},
        {"", none, false},
        // Every program is refused, the default browser's own name included.
        {"https://velta.app/docs", "firefox", false},
        {"https://velta.app/docs", "inAppBrowser", false},
        {"https://velta.app/docs", "", false},
        {"mailto:someone@example.com", "mail", false},
    };
    const OpenerScope scope = program_scope();
    for (const Case& c : cases) {
        // The message prints "(none)" for a call without a program, so it can be told apart from
        // one with an empty name.
        EXPECT_EQ(url_allowed(scope, c.url, c.with), c.allowed)
            << c.url << " with " << c.with.value_or("(none)");
    }
}

// The texts repeat the URL or path as it was given. Without a program the " with ..." part is left
// out entirely.
TEST(OpenerScopeCheck, RefusalTextsNameTheUrlOrPathAndTheProgram) {
    EXPECT_EQ(url_refused_text("HTTPS://velta.app/a?b#c", none),
              "Not allowed to open url HTTPS://velta.app/a?b#c");
    EXPECT_EQ(url_refused_text("https://velta.app/", "firefox"),
              "Not allowed to open url https://velta.app/ with firefox");
    EXPECT_EQ(path_refused_text("/home/u/.ssh/id", none),
              "Not allowed to open path /home/u/.ssh/id");
    EXPECT_EQ(path_refused_text("/home/u/a", "gimp"),
              "Not allowed to open path /home/u/a with gimp");
}

TEST(OpenerScopeCheck, ProgramRules) {
    struct Case {
        const char* name;
        ProgramRule rule;
        bool without;    // a call naming no program
        bool firefox;    // a call naming "firefox"
        bool firefox_uc; // a call naming "Firefox"
    };
    // Each rule is asked about three calls. The default takes only the call without a program,
    // while any() takes all three. exactly("firefox") refuses the call that names none and
    // compares letter case, so "Firefox" fails. exactly("") does not accept a missing program
    // either: empty and absent are kept apart.
    const Case cases[] = {
        {"default", ProgramRule(), true, false, false},
        {"true", ProgramRule::any(), true, true, true},
        {"false", ProgramRule::nothing(), false, false, false},
        {"exactly firefox", ProgramRule::exactly("firefox"), false, true, false},
        {"exactly empty", ProgramRule::exactly(""), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rule.accepts(none), c.without) << c.name;
        EXPECT_EQ(c.rule.accepts("firefox"), c.firefox) << c.name;
        EXPECT_EQ(c.rule.accepts("Firefox"), c.firefox_uc) << c.name;
    }
}

TEST(OpenerScopeCheck, ADenyEntryWinsOnlyWhereItsProgramRuleApplies) {
    OpenerScope scope;
    // Allows web links with or without a program, so the verdicts below are decided by the deny
    // entries alone.
    scope.allow.push_back(entry(Map{{"url", "https://*"}, {"app", true}}));
    scope.deny.push_back(entry(Map{{"url", "https://evil.test/*"}}));
    // This one bites just when the program is "reader". The same .pdf link stays open to a call
    // without a program, as the last checks show.
    scope.deny.push_back(entry(Map{{"url", "https://*.pdf"}, {"app", "reader"}}));
    // This URL matches neither deny glob, which shows that the allow entry works before the
    // refusals are tested.
    EXPECT_TRUE(url_allowed(scope, "https://velta.app/", none));
    EXPECT_TRUE(url_allowed(scope, "https://velta.app/", "firefox"));
    EXPECT_FALSE(url_allowed(scope, "https://evil.test/x", none));
    // The first deny entry names no program, so it does not cover calls that name one.
    EXPECT_TRUE(url_allowed(scope, "https://evil.test/x", "firefox"));
    // A deny entry needs both its glob and its program rule to fit. Here "reader" meets the second
    // deny entry; the next check drops the program, and the same URL is allowed again.
    EXPECT_FALSE(url_allowed(scope, "https://velta.app/a.pdf", "reader"));
    EXPECT_TRUE(url_allowed(scope, "https://velta.app/a.pdf", none));
    // With no entries nothing is allowed, so a scope left empty by mistake closes the opener
    // rather than opening it.
    EXPECT_FALSE(url_allowed(OpenerScope{}, "https://velta.app/", none)); // empty: nothing
}

TEST(OpenerScopeEntries, ConvertedFromStoredValues) {
    struct Case {
        const char* name;
        AclValue value;
        // The entry, or the conversion's text.
        std::optional<OpenerScopeEntry> entry;
        std::string error;
    };
    // Shorthands for the expected entries. Leaving out the rule gives the default one, which is
    // what a missing or null "app" must convert to.
    const auto url = [](std::string glob, ProgramRule rule = {}) {
        return OpenerScopeEntry{Kind::url, std::move(glob), std::move(rule)};
    };
    // The glob of a path entry is optional: it is empty when the base directory is unknown. URL
    // entries have no base directory, so their shorthand takes a plain string.
    const auto path = [](std::optional<std::string> glob, ProgramRule rule = {}) {
        return OpenerScopeEntry{Kind::path, std::move(glob), std::move(rule)};
    };
    const std::string prefix = "invalid opener scope entry: ";
    const Case cases[] = {
        {"url", Map{{"url", "https://*"}}, url("https://*"), ""},
        {"url, app null", Map{{"url", "https://*"}, {"app", nullptr}}, url("https://*"), ""},
        {"url, app true", Map{{"url", "x:*"}, {"app", true}}, url("x:*", ProgramRule::any()), ""},
        {"url, app false", Map{{"url", "x:*"}, {"app", false}}, url("x:*", ProgramRule::nothing()),
         ""},
        {"url, app string", Map{{"url", "x:*"}, {"app", "firefox"}},
         url("x:*", ProgramRule::exactly("firefox")), ""},
        {"url wins over path", Map{{"path", "/a"}, {"url", "x:*"}}, url("x:*"), ""},
        {"absolute path", Map{{"path", "/srv/files/*"}}, path("/srv/files/*"), ""},
        {"path under $HOME", Map{{"path", "$HOME/docs/*.pdf"}}, path("/home/u/docs/*.pdf"), ""},
        {"dot-dot dropped", Map{{"path", "$HOME/../../etc/*"}}, path("/home/u/etc/*"), ""},
        {"app data", Map{{"path", "$APPDATA/*"}}, path("/home/u/.local/share/app.velta.desktop/*"),
         ""},
        // No XDG_RUNTIME_DIR: the entry stays, but matches no path.
        {"unknown directory", Map{{"path", "$RUNTIME/sock"}, {"app", true}},
         path(std::nullopt, ProgramRule::any()), ""},
        {"not a map", AclValue("https://*"), std::nullopt,
         prefix + "expected a map with `url` or `path`"},
        {"empty map", Map{}, std::nullopt, prefix + "expected a map with `url` or `path`"},
        {"only app", Map{{"app", true}}, std::nullopt,
         prefix + "expected a map with `url` or `path`"},
        {"url not a string", Map{{"url", std::int64_t{5}}}, std::nullopt,
         prefix + "`url` must be a string"},
        {"path not a string", Map{{"path", AclValue::List{}}}, std::nullopt,
         prefix + "`path` must be a string"},
        {"app a number", Map{{"url", "x:*"}, {"app", std::int64_t{1}}}, std::nullopt,
         prefix + "`app` must be null, a boolean or a string"},
        {"app a map", Map{{"path", "/a"}, {"app", Map{}}}, std::nullopt,
         prefix + "`app` must be null, a boolean or a string"},
        {"unclosed class", Map{{"url", "https://[a-z"}}, std::nullopt,
         prefix + "the glob `https://[a-z` has an unclosed bracket expression"},
        {"trailing backslash", Map{{"url", "https://x\\"}}, std::nullopt,
         prefix + "the glob `https://x\\` ends in a backslash"},
    };
    // HOME is the one variable set. $APPDATA therefore falls back to the .local/share folder under
    // it with the identifier added, and $RUNTIME has nothing to resolve to.
    const DirectoryContext context = directories({{"HOME", "/home/u"}});
    for (const Case& c : cases) {
        auto converted = convert_opener_entry(c.value, context);
        if (c.entry) {
            // ASSERT and not EXPECT, because the next line reads the converted entry, which exists
            // only on success. The failing branch guards its error in the same way.
            ASSERT_TRUE(converted) << c.name << ": " << converted.error().message;
            EXPECT_EQ(*converted, *c.entry) << c.name;
        } else {
            ASSERT_FALSE(converted) << c.name;
            EXPECT_EQ(converted.error().message, c.error) << c.name;
        }
    }
}

TEST(OpenerScopeCheck, PathEntriesMatchPathsOnlyAndKeepLeadingDotsLiteralWhenAsked) {
    const DirectoryContext context = directories({{"HOME", "/home/u"}});
    OpenerScope scope;
    // The four entries are, in order: a usable path, a path whose directory is unknown, a URL
    // entry and a path glob with an unclosed bracket. The last one converts without error, whereas
    // the same mistake in a URL glob is refused by the conversion.
    for (const AclValue& value :
         {AclValue(Map{{"path", "$HOME/docs/*"}}), AclValue(Map{{"path", "$RUNTIME/*"}}),
          AclValue(Map{{"url", "*"}}), AclValue(Map{{"path", "/srv/[ab"}})}) {
        scope.allow.push_back(convert_opener_entry(value, context).value());
    }
    struct Case {
        std::string_view path;
        bool literal_dot;
        bool allowed;
    };
    // The second and third rows differ just in the literal-dot flag, which decides whether the
    // star may match ".hidden". "/home/u/docs" fails because the glob requires the slash after it.
    // The row "/srv/[ab" equals the text of its glob letter for letter and is still refused, so a
    // malformed glob is not compared as plain text.
    const Case cases[] = {
        {"/home/u/docs/a.pdf", true, true},
        {"/home/u/docs/.hidden", true, false},
        {"/home/u/docs/.hidden", false, true},
        {"/home/u/docs/sub/a.pdf", false, false}, // a star stays within one component
        {"/home/u/docs", true, false},
        {"/run/user/0/x", true, false}, // the entry without a directory matches nothing
        {"/srv/[ab", true, false},      // nor does a glob that does not say what it means
    };
    for (const Case& c : cases) {
        // The flag is passed with each call and is not stored in the scope, so one scope serves
        // both settings.
        EXPECT_EQ(path_allowed(scope, c.path, none, c.literal_dot), c.allowed)
            << c.path << " literal dot " << c.literal_dot;
    }
    // A URL entry never admits a path, a path entry never a URL.
    OpenerScope urls;
    // A lone star is the widest glob, so a refusal here can only come from the entry's kind.
    urls.allow.push_back(entry(Map{{"url", "*"}}));
    EXPECT_FALSE(path_allowed(urls, "/home/u/docs/a.pdf", none, true));
    OpenerScope paths;
    paths.allow.push_back(entry(Map{{"path", "*"}}));
    EXPECT_FALSE(url_allowed(paths, "x", none));
    // The counterpart to the refusals above: the same scope does admit the text when it is asked
    // about as a path.
    EXPECT_TRUE(path_allowed(paths, "x", none, true));
}

TEST(OpenerSettingsEntry, LiteralLeadingDotDefaultsToTrue) {
    // A null pointer means that there is no settings entry. It gives the same default as an entry
    // that is present but lacks the key.
    EXPECT_TRUE(read_opener_settings(nullptr).value().literal_leading_dot);
    const nlohmann::json empty = nlohmann::json::object();
    EXPECT_TRUE(read_opener_settings(&empty).value().literal_leading_dot);
    const nlohmann::json off = {{"requireLiteralLeadingDot", false}};
    EXPECT_FALSE(read_opener_settings(&off).value().literal_leading_dot);
    // A value of the wrong type is an error and does not fall back to the default, so a misspelt
    // "off" cannot go unnoticed.
    const nlohmann::json wrong = {{"requireLiteralLeadingDot", "no"}};
    EXPECT_EQ(read_opener_settings(&wrong).error().message,
              "invalid settings for the opener family: `requireLiteralLeadingDot` must be a "
              "boolean");
    const nlohmann::json not_object = 3;
    // An entry that is no object at all is refused as well; only an absent one counts as the
    // default.
    EXPECT_FALSE(read_opener_settings(&not_object));
}

TEST(OpenerLaunch, OnlyPlainTextGoesToALauncherWithoutDoubleDash) {
    using namespace std::string_view_literals;
    // The text is a string_view so that a row can hold a NUL. The row that does needs the sv
    // suffix, since a plain literal would be cut at the NUL and would then pass as an ordinary
    // link.
    struct Case {
        const char* name;
        std::string_view text;
        bool launchable;
    };
    // C1 controls are U+0080 to U+009F, in UTF-8 the bytes C2 80 to C2 9F. The rows test both ends
    // and one between, and C2 A0, the very next character, must pass. Bytes that are not valid
    // UTF-8 are refused, including an overlong form that encodes a slash in two bytes. The empty
    // text passes: it has neither a leading dash nor a control character, and refusing it is left
    // to the scope.
    const Case cases[] = {
        {"web link", "https://velta.app/a?b=c#d", true},
        {"non-ASCII", "https://velta.app/caf\xc3\xa9", true},
        {"no-break space (not C1)", "https://velta.app/\xc2\xa0", true},
        {"dash inside", "https://velta.app/-x", true},
        {"leading dash", "-https://velta.app", false},
        {"option", "--help", false},
        {"NUL", "https://velta.app/\0x"sv, false},
        {"tab", "https://velta.app/\tx", false},
        {"newline", "https://velta.app/\nx", false},
        {"unit separator", "https://velta.app/\x1f", false},
        {"DEL", "https://velta.app/\x7f", false},
        {"C1 first", "https://velta.app/\xc2\x80", false},
        {"C1 next line", "https://velta.app/\xc2\x85", false},
        {"C1 last", "https://velta.app/\xc2\x9f", false},
        {"invalid UTF-8", "https://velta.app/\xff", false},
        {"truncated sequence", "https://velta.app/\xc3", false},
        {"overlong slash", "https://velta.app/\xc0\xaf", false},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launchable_argument(c.text), c.launchable) << c.name;
    }
}

TEST(OpenerLaunch, ArgumentVectorsPerPlatform) {
    using V = std::vector<std::string>;
    // The URL contains a space on purpose. It has to stay within one element of the vector, with
    // no quoting added.
    const std::string_view url = "https://velta.app/a b?c#d";
    // The macOS opener gets "--" before the URL, which ends its options. A program goes in front
    // of that with "-a".
    EXPECT_EQ(open_command(LaunchPlatform::macos, url, launch_program(none)),
              (V{"/usr/bin/open", "--", "https://velta.app/a b?c#d"}));
    EXPECT_EQ(open_command(LaunchPlatform::macos, url, launch_program("Safari")),
              (V{"/usr/bin/open", "-a", "Safari", "--", "https://velta.app/a b?c#d"}));
    // "inAppBrowser" gives the same vector as no program on both platforms: launch_program does
    // not pass the name on as a program to start.
    EXPECT_EQ(open_command(LaunchPlatform::macos, url, launch_program("inAppBrowser")),
              (V{"/usr/bin/open", "--", "https://velta.app/a b?c#d"}));
    // Here there is no "--" to protect the argument, which is why the check in the test above has
    // to refuse a leading dash.
    EXPECT_EQ(open_command(LaunchPlatform::freedesktop, url, launch_program(none)),
              (V{"xdg-open", "https://velta.app/a b?c#d"}));
    EXPECT_EQ(open_command(LaunchPlatform::freedesktop, url, launch_program("inAppBrowser")),
              (V{"xdg-open", "https://velta.app/a b?c#d"}));
    // A named program replaces xdg-open as the first element instead of being passed to it.
    EXPECT_EQ(open_command(LaunchPlatform::freedesktop, url, launch_program("firefox")),
              (V{"firefox", "https://velta.app/a b?c#d"}));
    // Ties the tests to a freedesktop build; on another platform this line would fail even if the
    // vectors above were right.
    EXPECT_EQ(native_launch_platform(), LaunchPlatform::freedesktop);
}

TEST(OpenerLaunch, LauncherFailedTextQuotesEveryArgumentAndRendersTheWaitStatus) {
    // The URL contains quotes and a backslash. In the text they appear as \" and \\, so the end of
    // each quoted argument stays clear.
    const std::vector<std::string> argv = {"xdg-open", "https://velta.app/?q=\"x\"\\y"};
    EXPECT_EQ(launcher_failed_text(argv, host::ChildStatus{3 << 8}),
              R"(Launcher "xdg-open" "https://velta.app/?q=\"x\"\\y" failed with exit status: 3)");
    EXPECT_EQ(launcher_failed_text({"xdg-open", "x"}, host::ChildStatus{9}),
              R"(Launcher "xdg-open" "x" failed with signal: 9)");
    // 11 | 0x80 is 139: the low seven bits hold signal 11, and the 0x80 bit says that a core was
    // dumped, which adds the last part of the text.
    EXPECT_EQ(launcher_failed_text({"xdg-open", "x"}, host::ChildStatus{11 | 0x80}),
              R"(Launcher "xdg-open" "x" failed with signal: 11 (core dumped))");
    // Success is a status of exactly zero. 1 << 8 is an exit code of 1, and 15 is a death by
    // signal with an exit byte of zero, so looking at the exit byte alone would get the last one
    // wrong.
    EXPECT_TRUE(host::ChildStatus{0}.success());
    EXPECT_FALSE(host::ChildStatus{1 << 8}.success());
    EXPECT_FALSE(host::ChildStatus{15}.success());
}

TEST(OpenerLaunch, FileUrlsOfPaths) {
    struct Case {
        std::string_view path;
        std::string url;
    };
    // Escaping works byte by byte: the two UTF-8 bytes C3 A9 become "%C3%A9". The percent sign is
    // escaped as well, so "d%e" turns into "d%25e" and decodes back to the same name. "#" and "?"
    // must be escaped because they would otherwise begin a fragment or a query and cut the path
    // short. Slashes stay as they are.
    const Case cases[] = {
        {"/", "file:///"},
        {"/home/u/report.pdf", "file:///home/u/report.pdf"},
        {"/tmp/a b#c?d%e.txt", "file:///tmp/a%20b%23c%3Fd%25e.txt"},
        {"/tmp/caf\xc3\xa9", "file:///tmp/caf%C3%A9"},
        // Not UTF-8: the bytes survive, so the file manager finds the file.
        {"/tmp/\xff\xfe", "file:///tmp/%FF%FE"},
        {"/tmp/q\"<>`{}|\\^[]", "file:///tmp/q%22%3C%3E%60%7B%7D%7C%5C%5E%5B%5D"},
        {"/tmp/keep-._~!$&'()*+,;=:@", "file:///tmp/keep-._~!$&'()*+,;=:@"},
        {"/tmp/line\nbreak", "file:///tmp/line%0Abreak"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_url_from_path(c.path).value(), c.url) << c.path;
    }
    // A file URL needs an absolute path. A relative one is an error and is not completed from the
    // working directory.
    EXPECT_EQ(file_url_from_path("relative/x").error().message,
              "Failed to convert path to file:// url");
}

TEST(OpenerLaunch, ParentFolders) {
    // The folder comes back without a trailing slash, except for the root, whose name is the slash
    // itself.
    EXPECT_EQ(parent_folder("/home/u/a.txt").value(), "/home/u");
    EXPECT_EQ(parent_folder("/home").value(), "/");
    // The root is an error and not its own parent, so a caller that wants to open the folder has
    // to handle this case. The reveal command passes this text on to the page.
    EXPECT_EQ(parent_folder("/").error().message, "Path doesn't have a parent: /");
}

} // namespace
} // namespace velta::commands
