/*
 * Pins down the exact results of the path functions and of two UTF-8 helpers, mostly through
 * tables of input and expected text. Functions that can fail return a Result, which shown turns
 * into one string, so a row can expect either an answer or a failure message word for word. The
 * paths are made-up text that need not exist on disk. resolve_paths also needs a current
 * directory: it is passed in as a callable to keep the rows independent of where the tests run,
 * and one test uses the real one.
 */
#include "commands/path_ops.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velta::commands {
namespace {

// An answer or the failure text, for tables that mix both.
std::string shown(const Result<std::string>& result) {
    // The prefix keeps failures apart from answers, provided no expected answer itself begins with
    // "error: ".
    return result ? *result : "error: " + result.error().message;
}

// The byte 0xFF occurs nowhere in well-formed UTF-8, so adding it to a path is enough to make that
// path invalid.
constexpr std::string_view bad = "\xff";
// U+FFFD, the replacement character, written out as its three UTF-8 bytes.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

TEST(PathComponents, RootDotsAndEmptyComponents) {
    using K = PathComponent::Kind;
    struct Case {
        std::string path;
        std::vector<std::pair<K, std::string>> components;
    };
    // A "." survives only as the very first component: "./a/./b/." keeps one, "/./a" none. Runs of
    // slashes count as one separator, ".." is reported rather than resolved, and a backslash is an
    // ordinary character of a name.
    const std::vector<Case> cases = {
        {"", {}},
        {"/", {{K::root, "/"}}},
        {"//a//b//", {{K::root, "/"}, {K::name, "a"}, {K::name, "b"}}},
        {"./a/./b/.", {{K::current, "."}, {K::name, "a"}, {K::name, "b"}}},
        {"/./a", {{K::root, "/"}, {K::name, "a"}}},
        {"././.", {{K::current, "."}}},
        {"../..", {{K::parent, ".."}, {K::parent, ".."}}},
        {"a/.../.b", {{K::name, "a"}, {K::name, "..."}, {K::name, ".b"}}},
        {"a\\b", {{K::name, "a\\b"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<K, std::string>> got;
        for (const auto& component : path_components(c.path)) {
            got.emplace_back(component.kind, std::string(component.text));
            // The offset counts bytes in the original path, not in a cleaned-up one: in "//a//b//"
            // the name a must report 2 and b must report 5.
            EXPECT_EQ(c.path.substr(component.offset, component.text.size()), component.text);
        }
        EXPECT_EQ(got, c.components) << c.path;
    }
}

TEST(PathNormalize, Cases) {
    // In "a/./b/../c/" the "." vanishes, ".." cancels b, and the trailing slash is kept, giving
    // "a/c/". A ".." with nothing left to cancel is dropped, as in "/a/../../b", yet a path that
    // is only ".." comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/./b/../c/", "a/c/"},
        {"/", "/"},
        {"..", ".."},
        {".", "."},
        {"../a", "a"},
        {"", ""},
        {"a/..", ""},
        {"/..", "/"},
        {"/a/../../b", "/b"},
        {"//a//b", "/a/b"},
        {"a/b/", "a/b/"},
        {"a/b//", "a/b/"},
        {"a\\", "a\\/"},
        {"a\\/b", "a\\b"},
        // The trailing separator of a path that normalises to nothing keeps it relative.
        {"./", "./"},
        {"../", "./"},
        {"a/../", "./"},
        {"/./", "/"},
        {std::string("a/") + std::string(bad), "error: path contains invalid UTF-8 characters"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(shown(normalize_path(path)), expected) << path;
    }
}

TEST(PathJoin, Cases) {
    // Empty elements add nothing, so the first row behaves like "a/b/../c". When nothing remains
    // the answer is ".", whereas normalize_path turns "a/.." into an empty string.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"a", "", "b/", "../c"}, "a/c"},
        {{}, "."},
        {{"", ""}, "."},
        {{"a", ".."}, "."},
        {{"/", "a"}, "/a"},
        // Elements are concatenated: a later absolute one does not reset the path.
        {{"a", "/b"}, "a/b"},
        {{"a\\", "b"}, "a\\b"},
        {{"./a", "./b"}, "a/b"},
        {{"..", "a"}, "a"},
        {{"/x", std::string(bad)}, "error: path contains invalid UTF-8 characters"},
    };
    for (const auto& [paths, expected] : cases) {
        EXPECT_EQ(shown(join_paths(paths)), expected) << ::testing::PrintToString(paths);
    }
}

TEST(PathResolve, StartsFromTheCurrentDirectoryAndAbsoluteElementsReplace) {
    const CurrentDirectory cwd = []() -> Result<std::string> { return std::string("/w/d"); };
    // Climbing stops at the root: four ".." from "/w/d" give "/". Unlike in normalize_path, a
    // trailing slash is not kept, so "a/" ends as "/w/d/a".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "/w/d"},
        {{"a", "./b", "../c"}, "/w/d/a/c"},
        {{"a", "/x", "y"}, "/x/y"},
        {{"../../../.."}, "/"},
        {{"", "a/"}, "/w/d/a"},
        {{std::string(bad)}, "error: path contains invalid UTF-8 characters"},
    };
    for (const auto& [paths, expected] : cases) {
        EXPECT_EQ(shown(resolve_paths(paths, cwd)), expected) << ::testing::PrintToString(paths);
    }
    const CurrentDirectory broken = []() -> Result<std::string> {
        return fail("No such file or directory");
    };
    // "/a" would replace the current directory anyway, yet the failure is still reported: an
    // absolute element does not excuse a failed read.
    EXPECT_EQ(shown(resolve_paths({"/a"}, broken)),
              "error: failed to read current dir: No such file or directory");
    // A current directory that is not UTF-8 is refused only when it stays in the answer.
    const CurrentDirectory odd = []() -> Result<std::string> { return "/" + std::string(bad); };
    EXPECT_EQ(shown(resolve_paths({"x"}, odd)), "error: path contains invalid UTF-8 characters");
    EXPECT_EQ(shown(resolve_paths({"/x"}, odd)), "/x");
}

TEST(PathResolve, TheProcessCurrentDirectoryIsRead) {
    auto cwd = process_current_directory();
    ASSERT_TRUE(cwd) << cwd.error().message;
    EXPECT_TRUE(cwd->starts_with('/'));
    // With no second argument the process's own directory is used. The root needs its own case,
    // because appending "/a" to "/" would expect "//a".
    EXPECT_EQ(shown(resolve_paths({"a"})), (*cwd == "/" ? "/a" : *cwd + "/a"));
}

TEST(PathDirname, Cases) {
    // What precedes the last component is returned as written, so "a//b//c" keeps its inner double
    // slash, but separators and "." next to the cut go too: "a/./b" gives "a". A single relative
    // name has an empty parent, which is a success; only the root and the empty path have none.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b/", "a"},
        {"/a", "/"},
        {"a", ""},
        {"/a/b/c", "/a/b"},
        {"a//b", "a"},
        {"a//b//c", "a//b"},
        {"a/./b", "a"},
        {"//a", "/"},
        {"./a", "."},
        {".", ""},
        {"..", ""},
        {"a/..", "a"},
        {"/", "error: path does not have a parent"},
        {"///", "error: path does not have a parent"},
        {"", "error: path does not have a parent"},
        {std::string(bad) + "/a", "error: path contains invalid UTF-8 characters"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(shown(path_dirname(path)), expected) << path;
    }
}

TEST(PathExtname, Cases) {
    const std::string none = "error: path does not have an extension";
    // The extension follows the last dot of the final name, unless that dot is the name's first
    // character: "..a" has one, ".bashrc" does not. "a." succeeds with an empty extension, which
    // differs from having none. Invalid UTF-8 matters only within the extension itself.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b.txt", "txt"},
        {"a.tar.gz", "gz"},
        {"a.", ""},
        {"/x/y.txt/", "txt"},
        {"a.txt/.", "txt"},
        {"..a", "a"},
        {".bashrc", none},
        {"a", none},
        {"a/..", none},
        {".", none},
        {"/", none},
        {"", none},
        {"a." + std::string(bad), none},
        {std::string(bad) + ".txt", "txt"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(shown(path_extname(path)), expected) << path;
    }
}

TEST(PathBasename, Cases) {
    const std::string none = "error: path does not have a basename";
    struct Case {
        std::string path;
        std::optional<std::string> ext;
        std::string expected;
    };
    // The suffix is compared as plain text, dot included, and may consume the whole name, leaving
    // an empty answer. The last row shows that invalid bytes are replaced before the suffix is
    // compared: 0xFF becomes U+FFFD, which then matches and is cut off.
    const std::vector<Case> cases = {
        {"/x/y.txt", ".txt", "y"},
        {"/x/y.txt", std::nullopt, "y.txt"},
        {"/x/y.txt", ".md", "y.txt"},
        {"/x/y.txt", "y.txt", ""},
        {"/x/y.txt", "", "y.txt"},
        {"a/b/", std::nullopt, "b"},
        {".bashrc", std::nullopt, ".bashrc"},
        {"a/..", std::nullopt, none},
        {".", std::nullopt, none},
        {"/", std::nullopt, none},
        {"", std::nullopt, none},
        {"a" + std::string(bad) + "b", std::nullopt, "a" + std::string(fffd) + "b"},
        {"x" + std::string(bad), std::string(fffd), "x"},
    };
    for (const auto& c : cases) {
        // The view borrows the text held by c.ext, which outlives the call.
        std::optional<std::string_view> ext;
        if (c.ext) {
            ext = *c.ext;
        }
        EXPECT_EQ(shown(path_basename(c.path, ext)), c.expected) << c.path;
    }
}

TEST(PathIsAbsolute, OnlyALeadingSlash) {
    EXPECT_TRUE(path_is_absolute("/"));
    EXPECT_TRUE(path_is_absolute("//a"));
    EXPECT_FALSE(path_is_absolute(""));
    EXPECT_FALSE(path_is_absolute("a/b"));
    EXPECT_FALSE(path_is_absolute("./a"));
    EXPECT_FALSE(path_is_absolute("\\a"));
}

TEST(PathPushAndConfine, AbsolutePushReplacesAndConfinedPathsStayInside) {
    EXPECT_EQ(push_path("/base", "x/y"), "/base/x/y");
    EXPECT_EQ(push_path("/base/", "x"), "/base/x");
    EXPECT_EQ(push_path("/base", "/etc"), "/etc");
    // Pushing an empty path still adds the separator.
    EXPECT_EQ(push_path("/base", ""), "/base/");
    // Nothing is cancelled here: each ".." becomes a "_up_" directory and a leading root becomes
    // "_root_", so "a/../../b" keeps both steps as names. Only "." disappears.
    const std::vector<std::pair<std::string, std::string>> confined = {
        {"../x", "_up_/x"}, {"/etc/passwd", "_root_/etc/passwd"},
        {"./a/./b", "a/b"}, {"a/../../b", "a/_up_/_up_/b"},
        {"", ""},           {".", ""},
    };
    for (const auto& [path, expected] : confined) {
        EXPECT_EQ(confine_path(path), expected) << path;
    }
}

TEST(Utf8, ValidationAndReplacementFollowTheMaximalSubparts) {
    // One replacement stands for the longest prefix that could still have begun a valid character.
    // E2 82 is such a prefix and yields one, while in ED A0 80 the second byte already rules out a
    // character, so each of the three bytes is replaced alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xC0\xAF", std::string(fffd) + std::string(fffd)}, // overlong lead
        {"\xED\xA0\x80", std::string(fffd) + std::string(fffd) + std::string(fffd)}, // surrogate
        {"\xE2\x82", std::string(fffd)}, // truncated: one subpart
        {"\xE2\x82x", std::string(fffd) + "x"},
        {"\xF4\x90\x80\x80", std::string(fffd) + std::string(fffd) + std::string(fffd) +
                                 std::string(fffd)}, // above U+10FFFF
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(to_utf8_lossy(input), expected) << ::testing::PrintToString(input);
        // Validity must agree with replacement: text is valid exactly when the lossy conversion
        // leaves it unchanged.
        EXPECT_EQ(is_valid_utf8(input), input == expected) << ::testing::PrintToString(input);
    }
}

} // namespace
} // namespace velta::commands
