/*
 * Pins down which texts a glob pattern matches under each of three modes, and which patterns are
 * reported as defective. Most tables go through run with one mode; rows that expect different
 * results per mode have their own loop. In across_separators mode wildcards take any character, in
 * path mode they stop at "/" and at a leading dot, and in path_wildcard_dot mode only at "/".
 * Defects are checked through glob_defect, while glob_match must still give a definite answer for
 * a malformed pattern.
 */
#include "web/glob.hpp"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velta::web::glob_defect;
using velta::web::glob_match;
using velta::web::GlobMode;

// The views refer to string literals, which outlive the tables. A view made from a plain literal
// ends at its first NUL, so texts with an embedded NUL need the sv suffix.
struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
};

// The checks are non-fatal, so one wrong row does not hide the rows after it. Pattern and text are
// quoted in the message because either may be empty.
void run(const std::vector<Case>& cases, GlobMode mode) {
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text, mode), c.matches)
            << '"' << c.pattern << "\" against \"" << c.text << '"';
    }
}

TEST(Glob, UrlSchemePatternsAcrossSeparators) {
    run(
        {
            {"mailto:*", "mailto:someone@example.com", true},
            {"mailto:*", "mailto:", true},
            {"mailto:*", "MAILTO:someone@example.com", false},
            {"mailto:*", " mailto:x", false}, // whole text, not a search
            {"tel:*", "tel:+1-555-0100", true},
            {"tel:*", "telnet://host", false},
            {"tel:*", "tel", false},
            {"http://*", "http://example.com/a/b?c=d#e", true}, // star crosses "/"
            {"http://*", "http://", true},
            {"http://*", "https://example.com", false},
            {"https://*", "https://example.com/path/to/page", true},
            {"https://*", "https://a/b/.hidden/c", true}, // no special leading dot either
            {"https://*", "http://x", false},
            {"https://*", "HTTPS://x", false}, // case-sensitive
            {"https://*", "https:/x", false},
            {"https://*", "xhttps://x", false},
            {"https://*", "file:///etc/passwd", false},
            {"https://*", "javascript:alert(1)//https://x", false},
        },
        GlobMode::across_separators);
}

TEST(Glob, WindowLabelPatterns) {
    // In C++ source "a\\*" is the three-character pattern a\*, which matches only a real star. The
    // empty pattern matches the empty text and nothing else.
    run(
        {
            {"main", "main", true},
            {"main", "Main", false},
            {"main", "main2", false},
            {"main", "mai", false},
            {"ma?n", "main", true},
            {"ma?n", "maxn", true},
            {"ma?n", "man", false}, // "?" is exactly one character
            {"ma?n", "maiin", false},
            {"ma?n", "ma/n", true}, // labels are not paths
            {"m[a-z]in", "main", true},
            {"m[a-z]in", "mzin", true},
            {"m[a-z]in", "mAin", false},
            {"m[a-z]in", "m1in", false},
            {"m[!a]in", "main", false},
            {"m[!a]in", "mbin", true},
            {"*", "", true},
            {"*", "anything/at/all", true},
            {"", "", true},
            {"", "main", false},
            {"a\\*", "a*", true}, // backslash quotes
            {"a\\*", "ab", false},
        },
        GlobMode::across_separators);
}

TEST(Glob, PathModeKeepsStarWithinAComponentAndLeadingDotsLiteral) {
    run(
        {
            {"/home/u/*", "/home/u/notes.txt", true},
            {"/home/u/*", "/home/u/.ssh", false}, // a leading dot must be written out
            {"/home/u/*", "/home/u/a/b", false},  // star does not cross "/"
            {"/home/u/*", "/home/u/", true},
            {"/home/u/.*", "/home/u/.ssh", true},
            {"/home/u/.*", "/home/u/ssh", false},
            {"/home/u/.*", "/home/u/.ssh/id", false},
            {"/home/u/?ssh", "/home/u/.ssh", false}, // nor does "?" take it
            {"/home/u/[.]ssh", "/home/u/.ssh", false},
            {"/home/u/*/*", "/home/u/docs/a.txt", true},
            {"/home/u/*/*", "/home/u/.cache/a.txt", false},
            {"/home/u/*/.*", "/home/u/docs/.x", true},
            {"/home/u/a?b", "/home/u/a/b", false},
            {"/home/u/a[/]b", "/home/u/a/b", false},
            {"/home/u/*.txt", "/home/u/a.txt", true},
            {"/home/u/*.txt", "/home/u/a.TXT", false},
            {"/home/*/x", "/home/u/v/x", false},
        },
        GlobMode::path);
}

TEST(Glob, TheSamePatternDiffersOnlyWhereTheModesDiffer) {
    // One row holds the expected result for both modes, so the contrast is visible side by side.
    struct Both {
        std::string_view pattern;
        std::string_view text;
        bool across;
        bool path;
    };
    // The last two rows agree in both modes: a "/" or a leading dot written out in the pattern
    // matches in path mode too, so the limits concern wildcards only.
    const Both cases[] = {
        {"a*", "a/b", true, false},   {"a?b", "a/b", true, false}, {"*", ".x", true, false},
        {"a/*", "a/.x", true, false}, {"a/*", "a/x", true, true},  {"a/.*", "a/.x", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text, GlobMode::across_separators), c.across)
            << c.pattern << " / " << c.text;
        EXPECT_EQ(glob_match(c.pattern, c.text, GlobMode::path), c.path)
            << c.pattern << " / " << c.text;
    }
}

TEST(Glob, PathModeWithWildcardDotsLetsWildcardsTakeALeadingDot) {
    // Only the dot rule is lifted compared with path mode; the two refused rows show that "*" and
    // "?" still do not match "/".
    run(
        {
            {"/home/u/*", "/home/u/.ssh", true},
            {"/home/u/?ssh", "/home/u/.ssh", true},
            {"/home/u/*", "/home/u/a/b", false}, // still within one component
            {"/home/u/a?b", "/home/u/a/b", false},
            {"/home/u/*/x", "/home/u/.cache/x", true},
        },
        GlobMode::path_wildcard_dot);
}

TEST(Glob, DefectsArePatternsThatDoNotSayWhatTheyMean) {
    using namespace std::string_view_literals;
    struct DefectCase {
        std::string_view pattern;
        const char* defect; // null: none
    };
    const DefectCase cases[] = {
        {"https://*", nullptr},
        {"a\\*", nullptr},
        {"m[!a]in", nullptr},
        {"[]a]", nullptr}, // a leading "]" is a member
        {"[!]]", nullptr},
        {"[[:alpha:]]x", nullptr},
        {"[[=a=][.b.]]", nullptr},
        {"http://[::1]/*", nullptr},
        {"a\\", "ends in a backslash"},
        {"a[", "has an unclosed bracket expression"},
        {"[a-", "has an unclosed bracket expression"},
        {"[]", "has an unclosed bracket expression"},
        {"[[:alpha:]", "has an unclosed bracket expression"},
        {"[[:alpha]", "has an unclosed class"},
        {"a\0b"sv, "contains a NUL byte"},
    };
    for (const DefectCase& c : cases) {
        const auto defect = glob_defect(c.pattern);
        if (c.defect == nullptr) {
            // *defect is evaluated only if the check fails, that is when a defect was reported.
            EXPECT_FALSE(defect) << c.pattern << ": " << *defect;
        } else {
            // Fatal, because the next line dereferences the result.
            ASSERT_TRUE(defect) << c.pattern;
            EXPECT_EQ(*defect, c.defect) << c.pattern;
        }
    }
}

TEST(Glob, EmbeddedNulNeverMatches) {
    using namespace std::string_view_literals;
    for (const auto mode : {GlobMode::across_separators, GlobMode::path}) {
        // Cut at the NUL, each of these would match.
        EXPECT_FALSE(glob_match("*", "https://a\0b"sv, mode));
        EXPECT_FALSE(glob_match("https://a\0*"sv, "https://a"sv, mode));
        EXPECT_FALSE(glob_match("main", "main\0"sv, mode));
        // Even identical pattern and text are refused when they hold a NUL.
        EXPECT_FALSE(glob_match("main\0"sv, "main\0"sv, mode));
    }
}

TEST(Glob, MalformedPatterns) {
    // No text below contains "/" or starts with a dot, so the same table holds for both modes.
    for (const auto mode : {GlobMode::across_separators, GlobMode::path}) {
        // Malformed patterns fall into two groups. With "a[" and "[ab" the bracket counts as an
        // ordinary character, so the pattern matches its own text. An unfinished range or class
        // and a trailing backslash do not match even their own text.
        run(
            {
                {"a[", "a[", true}, // an unclosed "[" is a literal "["
                {"a[", "a", false},
                {"a[", "ab", false},
                {"[ab", "[ab", true},
                {"[ab", "a", false},
                {"[a-", "[a-", false}, // an unfinished range matches nothing
                {"[a-", "a", false},
                {"[[:alpha:]", "[[:alpha:]", false}, // nor does an unfinished class
                {"[[:alpha:]", "a", false},
                {"a\\", "a\\", false}, // nor a trailing backslash
                {"a\\", "a", false},
                {"[z-a]", "m", false}, // a reversed range is empty
            },
            mode);
    }
}

} // namespace
