/*
 * Checks how a base directory such as the cache or the downloads folder is turned into a path
 * under the macOS and the XDG conventions. The convention and the environment are both arguments,
 * so both sets of rules can be tested on one machine. Most tests fill a `FakeEnvironment`, resolve
 * through it and compare the text from `shown`, which is either the path or the error. Where the
 * rules look at the disk, for the resource folder and `user-dirs.dirs`, a `ScratchDir` supplies
 * real folders. Only the last test reads the real process environment.
 */
#include "commands/base_dirs.hpp"
#include "environment_fixture.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

namespace velta::commands {
namespace {

namespace fs = std::filesystem;

// The application identifier, which becomes the last folder name of the `app_` directories.
constexpr std::string_view id = "app.velta.desktop";

// An environment of exactly the given variables; nothing from the real process leaks in.
struct FakeEnvironment {
    // The transparent comparator lets `find` take a `string_view` without building a string.
    std::map<std::string, std::string, std::less<>> variables;
    std::optional<std::string> database_home;
    std::optional<std::string> executable;
    std::optional<std::string> platform_temp;

    [[nodiscard]] DirectoryEnvironment get() const {
        // The callbacks hold `this` and read the fields when called, so the result must not
        // outlive the fake, and changes made to the fake later are seen through it.
        return {
            .variable = [this](std::string_view name) -> std::optional<std::string> {
                auto it = variables.find(name);
                // An unset variable gives nullopt but an empty one gives an empty string, so tests
                // can check that the resolver treats both alike.
                return it == variables.end() ? std::nullopt : std::optional(it->second);
            },
            .user_database_home = [this] { return database_home; },
            .executable = [this] { return executable; },
            .platform_temp = [this] { return platform_temp; },
        };
    }
};

// Folds success and failure into one string, so a table can list paths and expected errors in the
// same column.
std::string shown(const Result<std::string>& result) {
    return result ? *result : "error: " + result.error().message;
}

std::string resolve(BaseDirectory directory, DirectoryConvention convention,
                    const FakeEnvironment& environment) {
    return shown(resolve_base_directory(directory, convention, environment.get(), id));
}

TEST(BaseDirectoryValues, NumbersAndVariablesRoundTrip) {
    EXPECT_FALSE(base_directory_from_value(0));
    // Valid values run from 1 to 23, so 0 and 24 are the nearest ones outside.
    EXPECT_FALSE(base_directory_from_value(24));
    EXPECT_FALSE(base_directory_from_value(-1));
    for (int value = 1; value <= base_directory_count; ++value) {
        auto directory = base_directory_from_value(value);
        ASSERT_TRUE(directory);
        EXPECT_EQ(static_cast<int>(*directory), value);
        // Going from value to variable name and back must give the same directory, which also
        // means that no two directories share a name.
        EXPECT_EQ(base_directory_from_variable(base_directory_variable(*directory)), directory);
    }
    EXPECT_EQ(base_directory_variable(BaseDirectory::app_log), "$APPLOG");
    EXPECT_EQ(base_directory_variable(BaseDirectory::template_dir), "$TEMPLATE");
    EXPECT_FALSE(base_directory_from_variable("$NOPE"));
    // The dollar sign is part of the name, so `HOME` alone is not recognised.
    EXPECT_FALSE(base_directory_from_variable("HOME"));
}

TEST(MacosDirectories, TheWholeTableUnderAControlledHome) {
    testing::ScratchDir scratch;
    // Only the folders are created, not the executable: the resource folder is found from the
    // executable's path, as `Resources` beside `MacOS`.
    fs::create_directories(scratch.sub("Velta.app/Contents/MacOS"));
    fs::create_directories(scratch.sub("Velta.app/Contents/Resources"));
    FakeEnvironment env;
    env.variables = {{"HOME", "/Users/ann"}, {"TMPDIR", "/var/folders/t/"}};
    env.executable = scratch.sub("Velta.app/Contents/MacOS/velta-desktop");
    const std::string support = "/Users/ann/Library/Application Support";
    // Listed in the order of the numeric values, so entry 0 belongs to value 1, audio. Config,
    // data and local data share one folder on macOS. The three errors are for the executable,
    // runtime and template directories.
    const std::vector<std::string> expected = {
        "/Users/ann/Music",
        "/Users/ann/Library/Caches",
        support,
        support,
        support,
        "/Users/ann/Documents",
        "/Users/ann/Downloads",
        "/Users/ann/Pictures",
        "/Users/ann/Public",
        "/Users/ann/Movies",
        scratch.sub("Velta.app/Contents/Resources"),
        "/var/folders/t/",
        support + "/app.velta.desktop",
        support + "/app.velta.desktop",
        support + "/app.velta.desktop",
        "/Users/ann/Library/Caches/app.velta.desktop",
        "/Users/ann/Library/Logs/app.velta.desktop",
        "/Users/ann/Desktop",
        "error: unknown path",
        "/Users/ann/Library/Fonts",
        "/Users/ann",
        "error: unknown path",
        "error: unknown path",
    };
    for (int value = 1; value <= base_directory_count; ++value) {
        // `at` throws if the enumeration grows beyond this table, so a new directory cannot go
        // unchecked. The trailing slash of TMPDIR is expected back unchanged.
        EXPECT_EQ(resolve(*base_directory_from_value(value), DirectoryConvention::macos, env),
                  expected.at(static_cast<std::size_t>(value - 1)))
            << value;
    }
}

TEST(MacosDirectories, HomeTempAndResourceFallbacks) {
    FakeEnvironment env;
    // HOME unset: the user database; neither: unknown.
    env.database_home = "/Users/db";
    EXPECT_EQ(resolve(BaseDirectory::home, DirectoryConvention::macos, env), "/Users/db");
    // An empty HOME counts as unset, so the music folder is built from the user database's home.
    env.variables["HOME"] = "";
    EXPECT_EQ(resolve(BaseDirectory::audio, DirectoryConvention::macos, env), "/Users/db/Music");
    env.database_home.reset();
    // Directories built on the home fail with it; no partial path is returned.
    EXPECT_EQ(resolve(BaseDirectory::app_data, DirectoryConvention::macos, env),
              "error: unknown path");

    // TMPDIR, then the system's per-user directory, then /tmp.
    env.platform_temp = "/var/folders/x/T/";
    EXPECT_EQ(resolve(BaseDirectory::temp, DirectoryConvention::macos, env), "/var/folders/x/T/");
    // Both sources are set at this point, which shows that TMPDIR wins over the per-user
    // directory.
    env.variables["TMPDIR"] = "/scratch";
    EXPECT_EQ(resolve(BaseDirectory::temp, DirectoryConvention::macos, env), "/scratch");
    env.variables.erase("TMPDIR");
    env.platform_temp.reset();
    EXPECT_EQ(resolve(BaseDirectory::temp, DirectoryConvention::macos, env), "/tmp");

    // The resource folder must exist; there is no fallback on macOS.
    testing::ScratchDir scratch;
    fs::create_directories(scratch.sub("bin"));
    // The executable's folder exists but there is no `Resources` folder beside it, and that alone
    // makes the lookup fail.
    env.executable = scratch.sub("bin/velta-desktop");
    EXPECT_EQ(resolve(BaseDirectory::resource, DirectoryConvention::macos, env),
              "error: unknown path");
    env.executable.reset();
    EXPECT_EQ(resolve(BaseDirectory::resource, DirectoryConvention::macos, env),
              "error: unknown path");
}

// A home with XDG variables pointing into it and a user-dirs.dirs file.
class XdgDirectories : public ::testing::Test {
protected:
    // The database home is a path that does not exist: if a test's answer starts with it, HOME was
    // passed over. The scratch home starts without a `.config` folder, so each test decides
    // whether there is a `user-dirs.dirs` file.
    XdgDirectories() {
        env.variables = {{"HOME", home.str()}};
        env.database_home = "/nonexistent/db-home";
    }
    std::string resolve_xdg(BaseDirectory directory) {
        return resolve(directory, DirectoryConvention::xdg, env);
    }

    testing::ScratchDir home;
    FakeEnvironment env;
};

TEST_F(XdgDirectories, DefaultsUnderHomeWithNoVariablesAndNoUserDirsFile) {
    // Desktop is the only user folder with a default here; the other seven need an entry in
    // `user-dirs.dirs`. Logs go under the state folder, `.local/state`.
    const std::string h = home.str();
    const std::vector<std::pair<BaseDirectory, std::string>> expected = {
        {BaseDirectory::cache, h + "/.cache"},
        {BaseDirectory::config, h + "/.config"},
        {BaseDirectory::data, h + "/.local/share"},
        {BaseDirectory::local_data, h + "/.local/share"},
        {BaseDirectory::app_config, h + "/.config/app.velta.desktop"},
        {BaseDirectory::app_data, h + "/.local/share/app.velta.desktop"},
        {BaseDirectory::app_local_data, h + "/.local/share/app.velta.desktop"},
        {BaseDirectory::app_cache, h + "/.cache/app.velta.desktop"},
        {BaseDirectory::app_log, h + "/.local/state/app.velta.desktop"},
        {BaseDirectory::executable, h + "/.local/bin"},
        {BaseDirectory::font, h + "/.local/share/fonts"},
        {BaseDirectory::home, h},
        {BaseDirectory::temp, "/tmp"},
        {BaseDirectory::desktop, h + "/Desktop"},
        // No user-dirs.dirs entry and no default: unknown.
        {BaseDirectory::audio, "error: unknown path"},
        {BaseDirectory::document, "error: unknown path"},
        {BaseDirectory::download, "error: unknown path"},
        {BaseDirectory::picture, "error: unknown path"},
        {BaseDirectory::public_share, "error: unknown path"},
        {BaseDirectory::video, "error: unknown path"},
        {BaseDirectory::template_dir, "error: unknown path"},
        // No variable, no default.
        {BaseDirectory::runtime, "error: unknown path"},
    };
    for (const auto& [directory, path] : expected) {
        EXPECT_EQ(resolve_xdg(directory), path) << base_directory_variable(directory);
    }
    // Lookups only compute paths; a caller that needs the folder has to make it itself.
    EXPECT_FALSE(fs::exists(home.sub(".config"))) << "resolving must create nothing";
}

TEST_F(XdgDirectories, VariablesWinWhenAbsoluteAndAreIgnoredWhenRelativeOrEmpty) {
    // `insert` keeps the entries already there, so HOME from the fixture stays set.
    env.variables.insert({{"XDG_CONFIG_HOME", "/x/config"},
                          {"XDG_DATA_HOME", "/x/data"},
                          {"XDG_CACHE_HOME", "/x/cache"},
                          {"XDG_STATE_HOME", "/x/state"},
                          {"XDG_BIN_HOME", "/x/bin"},
                          {"XDG_RUNTIME_DIR", "/run/user/1000"},
                          {"TMPDIR", "/x/tmp"}});
    // Derived folders follow their base: with data at `/x/data`, fonts are in `/x/data/fonts` and
    // the application's data is in `/x/data/app.velta.desktop`.
    const std::vector<std::pair<BaseDirectory, std::string>> expected = {
        {BaseDirectory::config, "/x/config"},
        {BaseDirectory::app_config, "/x/config/app.velta.desktop"},
        {BaseDirectory::data, "/x/data"},
        {BaseDirectory::app_local_data, "/x/data/app.velta.desktop"},
        {BaseDirectory::font, "/x/data/fonts"},
        {BaseDirectory::cache, "/x/cache"},
        {BaseDirectory::app_cache, "/x/cache/app.velta.desktop"},
        {BaseDirectory::app_log, "/x/state/app.velta.desktop"},
        {BaseDirectory::executable, "/x/bin"},
        {BaseDirectory::runtime, "/run/user/1000"},
        {BaseDirectory::temp, "/x/tmp"},
    };
    for (const auto& [directory, path] : expected) {
        EXPECT_EQ(resolve_xdg(directory), path) << base_directory_variable(directory);
    }
    // From here the values are relative or empty. Each must be treated as unset and not be joined
    // to the home or the current folder.
    env.variables["XDG_CONFIG_HOME"] = "relative/config";
    env.variables["XDG_CACHE_HOME"] = "";
    env.variables["XDG_RUNTIME_DIR"] = "run";
    env.variables["TMPDIR"] = "";
    EXPECT_EQ(resolve_xdg(BaseDirectory::config), home.str() + "/.config");
    EXPECT_EQ(resolve_xdg(BaseDirectory::cache), home.str() + "/.cache");
    // The runtime directory has no default, so an ignored variable leaves an error where the
    // others fall back.
    EXPECT_EQ(resolve_xdg(BaseDirectory::runtime), "error: unknown path");
    EXPECT_EQ(resolve_xdg(BaseDirectory::temp), "/tmp");
}

TEST_F(XdgDirectories, UserDirectoriesComeFromUserDirsDirsInTheConfigHome) {
    // The entries cover a trailing slash, which is cut (`$HOME/Downloads/` gives `Downloads` under
    // the home and `$HOME/` the home itself), an absolute path outside the home, and escaped
    // quotes, which lose their backslashes.
    const std::string file = "# written by the desktop\n"
                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                             "XDG_DOWNLOAD_DIR=\"$HOME/Downloads/\"\n"
                             "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
                             "XDG_PUBLICSHARE_DIR=\"/srv/public\"\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
                             "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                             "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                             "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
    const std::string h = home.str();
    const std::vector<std::pair<BaseDirectory, std::string>> expected = {
        {BaseDirectory::desktop, h + "/Schreibtisch"},
        {BaseDirectory::download, h + "/Downloads"},
        {BaseDirectory::template_dir, h},
        {BaseDirectory::public_share, "/srv/public"},
        {BaseDirectory::document, h + "/My \"Docs\""},
        {BaseDirectory::audio, h + "/Music"},
        {BaseDirectory::picture, h + "/Pictures"},
        {BaseDirectory::video, h + "/Videos"},
    };
    // The file is looked for in XDG_CONFIG_HOME, else in Home/.config.
    home.write(".config/user-dirs.dirs", file);
    for (const auto& [directory, path] : expected) {
        EXPECT_EQ(resolve_xdg(directory), path) << base_directory_variable(directory);
    }
    // The new config home has no file yet, and the one in `.config` must no longer be used: music
    // becomes unknown and the desktop goes back to its default.
    env.variables["XDG_CONFIG_HOME"] = home.sub("elsewhere");
    EXPECT_EQ(resolve_xdg(BaseDirectory::audio), "error: unknown path");
    EXPECT_EQ(resolve_xdg(BaseDirectory::desktop), h + "/Desktop");
    home.write("elsewhere/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    // The file written a moment ago counts at once, so its content, or its absence, is not
    // remembered between lookups.
    EXPECT_EQ(resolve_xdg(BaseDirectory::audio), h + "/Tunes");
}

TEST(UserDirsFile, OnlyTheTwoAllowedFormsAndTheLastEntryCount) {
    // Each case is the file's text, the key between `XDG_` and `_DIR`, and the expected path with
    // `/h` as the home. A value must be quoted and start with `/` or with `$HOME` as a complete
    // name. A lone `/` stays as it is although trailing slashes are cut elsewhere. In the last
    // case a doubled backslash becomes one and `\$` a plain dollar sign.
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
        {"XDG_MUSIC_DIR=\"$HOME/M\"", "MUSIC", "/h/M"},
        {"  XDG_MUSIC_DIR = \"$HOME/M\"", "MUSIC", "/h/M"},
        {"XDG_MUSIC_DIR=\"/abs/M\"", "MUSIC", "/abs/M"},
        {"XDG_MUSIC_DIR=\"$HOME\"", "MUSIC", "/h"},
        {"XDG_MUSIC_DIR=\"/\"", "MUSIC", "/"},
        {"XDG_MUSIC_DIR=\"a\\\\b\"", "MUSIC", std::nullopt},   // relative
        {"XDG_MUSIC_DIR=\"$HOMEX/M\"", "MUSIC", std::nullopt}, // not $HOME
        {"XDG_MUSIC_DIR=$HOME/M", "MUSIC", std::nullopt},      // unquoted
        {"XDG_MUSIC_DIR=\"$HOME/M", "MUSIC", std::nullopt},    // unterminated
        {"# XDG_MUSIC_DIR=\"$HOME/M\"", "MUSIC", std::nullopt},
        {"XDG_MUSIC_DIRS=\"$HOME/M\"", "MUSIC", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOME/V\"", "MUSIC", std::nullopt},
        {"XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"", "MUSIC", "/h/B"},
        {"XDG_MUSIC_DIR=\"/a\\\\b\\$c\"", "MUSIC", "/a\\b$c"},
    };
    for (const auto& [text, key, expected] : cases) {
        EXPECT_EQ(find_user_dir(text, key, "/h"), expected) << text;
    }
}

TEST_F(XdgDirectories, ResourceFolderIsTheSharedDataOfThePrefixElseTheExecutablesFolder) {
    fs::create_directories(home.sub("prefix/bin"));
    // The executable itself is never created; the lookup needs only its folder.
    env.executable = home.sub("prefix/bin/velta-desktop");
    EXPECT_EQ(resolve_xdg(BaseDirectory::resource), home.sub("prefix/bin"));
    // As soon as `share/velta-desktop` exists next to `bin`, it takes precedence over the
    // executable's own folder.
    fs::create_directories(home.sub("prefix/share/velta-desktop"));
    EXPECT_EQ(resolve_xdg(BaseDirectory::resource), home.sub("prefix/share/velta-desktop"));
    // Neither folder exists for this path, so there is nothing to fall back to.
    env.executable = home.sub("gone/velta-desktop");
    EXPECT_EQ(resolve_xdg(BaseDirectory::resource), "error: unknown path");
}

TEST(DirectoryVariables, TheVariableIsReplacedAndOnlyNamesFollow) {
    FakeEnvironment env;
    env.variables = {{"HOME", "/home/ann"}};
    const auto expand = [&](std::string_view path) {
        return shown(expand_directory_variable(path, DirectoryConvention::xdg, env.get(), id));
    };
    EXPECT_EQ(expand("$APPDATA"), "/home/ann/.local/share/app.velta.desktop");
    // `.`, `..` and empty names are dropped, not resolved: `a/../b` becomes `a/b`, where normal
    // path rules would give `b`.
    EXPECT_EQ(expand("$HOME/a/../b/./c/"), "/home/ann/a/b/c");
    // As `..` is dropped, the result cannot climb out of the variable's directory.
    EXPECT_EQ(expand("$HOME/../../etc/passwd"), "/home/ann/etc/passwd");
    EXPECT_EQ(expand("$HOME//x"), "/home/ann/x");
    // A known variable whose directory cannot be resolved is an error, unlike an unknown name,
    // which is left as text.
    EXPECT_EQ(expand("$RUNTIME/x"), "error: unknown path");
    // Not a variable at the start: unchanged.
    EXPECT_EQ(expand("/tmp/$HOME/x"), "/tmp/$HOME/x");
    // The variable has to be the complete first part of the path; `$HOMEX` is a different name,
    // not `$HOME` followed by an X.
    EXPECT_EQ(expand("$HOMEX/y"), "$HOMEX/y");
    // Without a variable the path is not cleaned up either, so `..` stays.
    EXPECT_EQ(expand("a/../b"), "a/../b");
    // The convention matters: macOS has a default downloads folder, while XDG without a
    // `user-dirs.dirs` entry would report an unknown path.
    EXPECT_EQ(
        shown(expand_directory_variable("$DOWNLOAD/f", DirectoryConvention::macos, env.get(), id)),
        "/home/ann/Downloads/f");
}

TEST(SystemDirectoryEnvironment, ReadsTheProcessEnvironmentOnEachCall) {
    testing::ScratchDir home;
    testing::ScopedEnvironment scoped;
    scoped.set("HOME", home.str().c_str());
    // A null value removes the variable, so the default under HOME applies even if the tests were
    // started with this one set.
    scoped.set("XDG_CONFIG_HOME", nullptr);
    scoped.set("TMPDIR", "/custom/tmp");
    // Made once and kept through the changes below; the later results can be right only if each
    // lookup reads the variables anew.
    const auto environment = system_directory_environment();
    const auto xdg = DirectoryConvention::xdg;
    EXPECT_EQ(shown(resolve_base_directory(BaseDirectory::app_config, xdg, environment, id)),
              home.str() + "/.config/app.velta.desktop");
    EXPECT_EQ(shown(resolve_base_directory(BaseDirectory::temp, xdg, environment, id)),
              "/custom/tmp");
    scoped.set("TMPDIR", nullptr);
    scoped.set("HOME", "/changed");
    EXPECT_EQ(shown(resolve_base_directory(BaseDirectory::temp, xdg, environment, id)), "/tmp");
    EXPECT_EQ(shown(resolve_base_directory(BaseDirectory::home, xdg, environment, id)), "/changed");
    // With HOME unset the user database answers.
    scoped.set("HOME", nullptr);
    auto from_database = resolve_base_directory(BaseDirectory::home, xdg, environment, id);
    ASSERT_TRUE(from_database) << from_database.error().message;
    // The home in the database depends on the user who runs the tests, so only its being an
    // absolute path is checked.
    EXPECT_TRUE(from_database->starts_with('/'));
    // The test binary's own folder: no share/velta-desktop beside it.
    auto resource = resolve_base_directory(BaseDirectory::resource, xdg, environment, id);
    ASSERT_TRUE(resource) << resource.error().message;
    // `/proc/self/exe` is Linux's link to the running program, and `canonical` follows it to the
    // real path. This check and the next one therefore hold on Linux but not on macOS.
    EXPECT_EQ(*resource, fs::canonical("/proc/self/exe").parent_path().string());
    EXPECT_EQ(native_directory_convention(), DirectoryConvention::xdg);
}

} // namespace
} // namespace velta::commands
