/*
 * Turns a numbered base directory, or a path that begins with a variable such as "$APPDATA", into
 * a real path under the macOS or the XDG convention. A rule table for each convention names the
 * base, the suffix and whether the application's identifier follows; base_of resolves the base and
 * resolve_base_directory adds the identifier. Environment variables, the account's home, the
 * executable's path and the platform's temporary folder come through the functions of
 * DirectoryEnvironment, while files and links are read from the file system directly. A piece that
 * cannot be found travels up as nullopt and ends as one failure text.
 */
#include "commands/base_dirs.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velta::commands {

namespace {

// In the same order as the two rule tables, so a directory must hold the same position in all
// three. "$DESKTOP" stands at index 17 and has the value 18.
constexpr std::array<std::string_view, base_directory_count> variables = {
    "$AUDIO",     "$CACHE",   "$CONFIG",       "$DATA",     "$LOCALDATA", "$DOCUMENT",
    "$DOWNLOAD",  "$PICTURE", "$PUBLIC",       "$VIDEO",    "$RESOURCE",  "$TEMP",
    "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG",    "$DESKTOP",
    "$EXE",       "$FONT",    "$HOME",         "$RUNTIME",  "$TEMPLATE",
};

using B = DirectoryBase;

// On macOS config, data and local data share this one folder, and so do their per-application
// forms.
constexpr std::string_view support = "Library/Application Support";

// Indexed by value - 1.
constexpr std::array<DirectoryRule, base_directory_count> macos_rules = {{
    {B::home, "Music", "", false},            // 1 audio
    {B::home, "Library/Caches", "", false},   // 2 cache
    {B::home, support, "", false},            // 3 config
    {B::home, support, "", false},            // 4 data
    {B::home, support, "", false},            // 5 local data
    {B::home, "Documents", "", false},        // 6 document
    {B::home, "Downloads", "", false},        // 7 download
    {B::home, "Pictures", "", false},         // 8 picture
    {B::home, "Public", "", false},           // 9 public
    {B::home, "Movies", "", false},           // 10 video
    {B::resource, "../Resources", "", false}, // 11 resource
    {B::temp, "", "", false},                 // 12 temp
    {B::home, support, "", true},             // 13 app config
    {B::home, support, "", true},             // 14 app data
    {B::home, support, "", true},             // 15 app local data
    {B::home, "Library/Caches", "", true},    // 16 app cache
    {B::home, "Library/Logs", "", true},      // 17 app log
    {B::home, "Desktop", "", false},          // 18 desktop
    {B::none, "", "", false},                 // 19 executables
    {B::home, "Library/Fonts", "", false},    // 20 font
    {B::home, "", "", false},                 // 21 home
    {B::none, "", "", false},                 // 22 runtime
    {B::none, "", "", false},                 // 23 template
}};

// For a user_dir rule the third field is the key looked up in user-dirs.dirs, and the suffix is
// only a fallback under Home. Desktop has such a fallback and still resolves without an entry;
// audio has none and then fails.
constexpr std::array<DirectoryRule, base_directory_count> xdg_rules = {{
    {B::user_dir, "", "MUSIC", false},                  // 1 audio
    {B::xdg_cache, "", "", false},                      // 2 cache
    {B::xdg_config, "", "", false},                     // 3 config
    {B::xdg_data, "", "", false},                       // 4 data
    {B::xdg_data, "", "", false},                       // 5 local data
    {B::user_dir, "", "DOCUMENTS", false},              // 6 document
    {B::user_dir, "", "DOWNLOAD", false},               // 7 download
    {B::user_dir, "", "PICTURES", false},               // 8 picture
    {B::user_dir, "", "PUBLICSHARE", false},            // 9 public
    {B::user_dir, "", "VIDEOS", false},                 // 10 video
    {B::resource, "../share/velta-desktop", "", false}, // 11 resource
    {B::temp, "", "", false},                           // 12 temp
    {B::xdg_config, "", "", true},                      // 13 app config
    {B::xdg_data, "", "", true},                        // 14 app data
    {B::xdg_data, "", "", true},                        // 15 app local data
    {B::xdg_cache, "", "", true},                       // 16 app cache
    {B::xdg_state, "", "", true},                       // 17 app log
    {B::user_dir, "Desktop", "DESKTOP", false},         // 18 desktop
    {B::xdg_bin, "", "", false},                        // 19 executables
    {B::xdg_data, "fonts", "", false},                  // 20 font
    {B::home, "", "", false},                           // 21 home
    {B::xdg_runtime, "", "", false},                    // 22 runtime
    {B::user_dir, "", "TEMPLATES", false},              // 23 template
}};

Result<std::string> unknown_path() {
    return fail("unknown path");
}

// `tail` appended to `base` with one separator between them.
std::string append(std::string base, std::string_view tail) {
    // An empty tail must not leave a trailing slash behind. "/home/a" with "Music" gives
    // "/home/a/Music", and "/" with "Music" gives "/Music".
    if (tail.empty()) {
        return base;
    }
    if (!base.empty() && base.back() != '/') {
        base.push_back('/');
    }
    base.append(tail);
    return base;
}

// A variable that is set but empty counts as unset, so callers may read the first character of the
// result. An environment whose `variable` function is empty behaves as if nothing were set.
std::optional<std::string> non_empty_variable(const DirectoryEnvironment& environment,
                                              std::string_view name) {
    if (!environment.variable) {
        return std::nullopt;
    }
    auto value = environment.variable(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// HOME wins; the user database is asked only when HOME is unset or empty.
std::optional<std::string> home_directory(const DirectoryEnvironment& environment) {
    if (auto home = non_empty_variable(environment, "HOME")) {
        return home;
    }
    if (environment.user_database_home) {
        auto home = environment.user_database_home();
        if (home && !home->empty()) {
            return home;
        }
    }
    return std::nullopt;
}

// An XDG base directory: the variable when it holds an absolute path (relative values are
// invalid and ignored), else `fallback` under Home.
std::optional<std::string> xdg_base(const DirectoryEnvironment& environment, std::string_view name,
                                    std::string_view fallback) {
    // With XDG_CACHE_HOME set to "/var/c" the result is "/var/c"; set to "cache" it is skipped,
    // and a home of "/home/a" gives "/home/a/.cache".
    if (auto value = non_empty_variable(environment, name); value && value->front() == '/') {
        return value;
    }
    // No fallback means the base has no default place, so the runtime directory is unknown unless
    // its variable is usable.
    if (fallback.empty()) {
        return std::nullopt;
    }
    auto home = home_directory(environment);
    if (!home) {
        return std::nullopt;
    }
    return append(std::move(*home), fallback);
}

// The variable of an XDG base and its default under Home (none for the runtime directory).
std::pair<std::string_view, std::string_view> xdg_variable(DirectoryBase base) {
    switch (base) {
    case B::xdg_config:
        return {"XDG_CONFIG_HOME", ".config"};
    case B::xdg_data:
        return {"XDG_DATA_HOME", ".local/share"};
    case B::xdg_cache:
        return {"XDG_CACHE_HOME", ".cache"};
    case B::xdg_state:
        return {"XDG_STATE_HOME", ".local/state"};
    case B::xdg_bin:
        return {"XDG_BIN_HOME", ".local/bin"};
    // Stands for xdg_runtime: callers pass in XDG bases only, and the others are handled above.
    default:
        return {"XDG_RUNTIME_DIR", ""};
    }
}

// The path must exist, since links and ".." are resolved against the file system. The error_code
// form turns a missing path into nullopt instead of an exception.
std::optional<std::string> canonical(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return resolved.string();
}

// The suffix is taken from the executable's folder. For "/usr/bin/app" and
// "../share/velta-desktop" the path tried is "/usr/bin/../share/velta-desktop", which becomes
// "/usr/share/velta-desktop" when that folder exists and no links are involved.
std::optional<std::string> resource_directory(const DirectoryEnvironment& environment,
                                              DirectoryConvention convention,
                                              std::string_view suffix) {
    if (!environment.executable) {
        return std::nullopt;
    }
    auto executable = environment.executable();
    if (!executable || executable->empty()) {
        return std::nullopt;
    }
    const std::string folder = std::filesystem::path(*executable).parent_path().string();
    // A bare file name has no parent folder, and a suffix appended to nothing would be resolved
    // against the working directory.
    if (folder.empty()) {
        return std::nullopt;
    }
    if (auto found = canonical(append(folder, suffix))) {
        return found;
    }
    // An XDG install keeps shared files in <prefix>/share/<package>; an uninstalled build has
    // none, and its files sit beside the executable.
    if (convention == DirectoryConvention::xdg) {
        return canonical(folder);
    }
    return std::nullopt;
}

// A file that cannot be opened gives nullopt, which user_directory treats like a file without the
// entry.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tries the entry in user-dirs.dirs first, then the rule's suffix under Home. Home is required
// before either, because an entry may be written relative to it, so without a home even an
// absolute entry is not looked for.
std::optional<std::string> user_directory(const DirectoryEnvironment& environment,
                                          const DirectoryRule& rule) {
    auto home = home_directory(environment);
    if (!home) {
        return std::nullopt;
    }
    const auto [config_variable, config_fallback] = xdg_variable(B::xdg_config);
    if (auto config = xdg_base(environment, config_variable, config_fallback)) {
        if (auto text = read_file(append(*config, "user-dirs.dirs"))) {
            if (auto found = find_user_dir(*text, rule.user_dir_key, *home)) {
                return found;
            }
        }
    }
    if (rule.suffix.empty()) {
        return std::nullopt;
    }
    return append(std::move(*home), rule.suffix);
}

// The suffix is joined here for home and the XDG bases. For resource and user_dir it has its own
// meaning and is left to their helpers, and temp does not use it. The identifier is not added at
// this stage.
std::optional<std::string> base_of(const DirectoryRule& rule, DirectoryConvention convention,
                                   const DirectoryEnvironment& environment) {
    switch (rule.base) {
    case B::none:
        return std::nullopt;
    case B::home: {
        auto home = home_directory(environment);
        if (!home) {
            return std::nullopt;
        }
        return append(std::move(*home), rule.suffix);
    }
    case B::temp:
        // TMPDIR comes first, then the platform's folder, then "/tmp", so this base resolves even
        // in an empty environment.
        if (auto tmpdir = non_empty_variable(environment, "TMPDIR")) {
            return tmpdir;
        }
        if (environment.platform_temp) {
            if (auto temp = environment.platform_temp(); temp && !temp->empty()) {
                return temp;
            }
        }
        return std::string("/tmp");
    case B::resource:
        return resource_directory(environment, convention, rule.suffix);
    case B::user_dir:
        return user_directory(environment, rule);
    // These leave the switch for the shared lookup below. Without a default label, a compiler that
    // checks switches can report a base that has no case.
    case B::xdg_config:
    case B::xdg_data:
    case B::xdg_cache:
    case B::xdg_state:
    case B::xdg_bin:
    case B::xdg_runtime:
        break;
    }
    const auto [variable, fallback] = xdg_variable(rule.base);
    auto base = xdg_base(environment, variable, fallback);
    if (!base) {
        return std::nullopt;
    }
    return append(std::move(*base), rule.suffix);
}

} // namespace

std::optional<BaseDirectory> base_directory_from_value(std::int64_t value) {
    // The check must come before the cast, because the tables are indexed by value - 1: 1 reaches
    // the first row, while 0 would fall before it.
    if (value < 1 || value > base_directory_count) {
        return std::nullopt;
    }
    return static_cast<BaseDirectory>(value);
}

std::string_view base_directory_variable(BaseDirectory directory) {
    // at() throws for a number outside the table; a directory cast from 0 wraps to the largest
    // size_t and is caught this way too.
    return variables.at(static_cast<std::size_t>(directory) - 1);
}

// The whole text must match, case included: "$DATA" is found at index 3 and gives the value 4,
// while "$data" gives nullopt.
std::optional<BaseDirectory> base_directory_from_variable(std::string_view variable) {
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (variables[i] == variable) {
            return static_cast<BaseDirectory>(i + 1);
        }
    }
    return std::nullopt;
}

DirectoryConvention native_directory_convention() {
#ifdef __APPLE__
    return DirectoryConvention::macos;
#else
    return DirectoryConvention::xdg;
#endif
}

// The reference points into a static table, so it stays valid for the whole run.
const DirectoryRule& directory_rule(DirectoryConvention convention, BaseDirectory directory) {
    const auto index = static_cast<std::size_t>(directory) - 1;
    return convention == DirectoryConvention::macos ? macos_rules.at(index) : xdg_rules.at(index);
}

// Each function asks the system afresh when it is called and keeps nothing between calls.
DirectoryEnvironment system_directory_environment() {
    DirectoryEnvironment environment;
    environment.variable = [](std::string_view name) -> std::optional<std::string> {
        // The program never changes its environment, so reading it from any thread is safe.
        const char* value = std::getenv(std::string(name).c_str()); // NOLINT(concurrency-mt-unsafe)
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
    environment.user_database_home = []() -> std::optional<std::string> {
        // sysconf returns -1 when the system sets no limit; the buffer then starts at 16384 bytes.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // ERANGE means that the entry did not fit, so the buffer doubles, from 16384 to 32768 and
        // so on. Any other outcome ends the loop, with `found` null on an error or an unknown
        // user.
        while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
            buffer.resize(buffer.size() * 2);
        }
        if (found == nullptr || found->pw_dir == nullptr) {
            return std::nullopt;
        }
        // pw_dir points into `buffer`, which dies on return, so the text is copied out.
        return std::string(found->pw_dir);
    };
    environment.executable = []() -> std::optional<std::string> {
#ifdef __linux__
        std::error_code error;
        // The link names the running binary itself, so the result does not depend on how the
        // program was started or on the working directory.
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            return std::nullopt;
        }
        return path.string();
#else
        return std::nullopt;
#endif
    };
    environment.platform_temp = []() -> std::optional<std::string> {
#ifdef _CS_DARWIN_USER_TEMP_DIR
        std::array<char, PATH_MAX> buffer{};
        const std::size_t n = confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), buffer.size());
        // confstr returns 0 on failure and otherwise the size it needs, NUL included. A size above
        // the buffer's means the text was cut short, and a partial path is refused.
        if (n == 0 || n > buffer.size()) {
            return std::nullopt;
        }
        return std::string(buffer.data());
#else
        return std::nullopt;
#endif
    };
    return environment;
}

Result<std::string> resolve_base_directory(BaseDirectory directory, DirectoryConvention convention,
                                           const DirectoryEnvironment& environment,
                                           std::string_view identifier) {
    const DirectoryRule& rule = directory_rule(convention, directory);
    auto base = base_of(rule, convention, environment);
    if (!base) {
        return unknown_path();
    }
    // "$APPCACHE" under XDG with the identifier "my.app" gives "/home/a/.cache/my.app", while
    // "$CACHE" stops at "/home/a/.cache". The folder is only named here, not created.
    if (rule.per_application) {
        return append(std::move(*base), identifier);
    }
    return std::move(*base);
}

// Only the first component can be a variable; a path that starts with anything else comes back
// exactly as given, dots included. With "$CACHE" at "/home/a/.cache", "$CACHE/x/../y" gives
// "/home/a/.cache/x/y": the ".." is dropped, not applied.
Result<std::string> expand_directory_variable(std::string_view path, DirectoryConvention convention,
                                              const DirectoryEnvironment& environment,
                                              std::string_view identifier) {
    // find returns npos when there is no slash, and min turns that into the path's length, so
    // "$HOME" alone is taken whole.
    const std::size_t first_end = std::min(path.find('/'), path.size());
    auto directory = base_directory_from_variable(path.substr(0, first_end));
    if (!directory) {
        return std::string(path);
    }
    auto resolved = resolve_base_directory(*directory, convention, environment, identifier);
    if (!resolved) {
        return resolved;
    }
    std::string out = std::move(*resolved);
    std::size_t start = first_end;
    // `start` stands on a slash at every turn, so a part begins one past it. A doubled or trailing
    // slash yields an empty part, which is skipped.
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start + 1), path.size());
        const std::string_view part = path.substr(start + 1, end - start - 1);
        // Only names survive: a `..` could otherwise climb out of the directory.
        if (!part.empty() && part != "." && part != "..") {
            out = append(std::move(out), part);
        }
        start = end;
    }
    return out;
}

// Reads lines such as XDG_MUSIC_DIR="$HOME/Music" without running a shell; with a home of
// "/home/a" that one gives "/home/a/Music". `key` is the middle word alone, here "MUSIC". A line
// that does not fit the form is passed over and leaves an earlier match standing.
std::optional<std::string> find_user_dir(std::string_view file_text, std::string_view key,
                                         std::string_view home) {
    const std::string wanted = "XDG_" + std::string(key) + "_DIR";
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start <= file_text.size()) {
        const std::size_t end = std::min(file_text.find('\n', start), file_text.size());
        std::string_view line = file_text.substr(start, end - start);
        // Moved on before the tests, so that each `continue` below reaches the next line. On a
        // last line without a newline this becomes size + 1 and ends the loop.
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (!line.starts_with(wanted)) {
            continue;
        }
        line.remove_prefix(wanted.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        // Refuses longer names that merely begin with the wanted one.
        if (!line.starts_with('=')) {
            continue;
        }
        line.remove_prefix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (!line.starts_with('"')) {
            continue;
        }
        line.remove_prefix(1);
        std::string value;
        if (line.starts_with("$HOME")) {
            line.remove_prefix(5);
            if (!line.starts_with('/') && !line.starts_with('"')) {
                continue; // "$HOMEx" names no directory
            }
            // Only the prefix is replaced here; the loop below adds the rest, slash included. For
            // "$HOME" alone the closing quote comes next and the value is the home directory
            // itself.
            value = home;
        } else if (!line.starts_with('/')) {
            continue; // only "$HOME/..." and absolute paths are allowed
        }
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            // A backslash makes the next character literal, so an escaped quote joins the value
            // instead of ending it.
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
            }
            value.push_back(line[i]);
        }
        if (!closed) {
            continue;
        }
        // "/media/" becomes "/media", but a lone "/" is kept, since stripping it would leave an
        // empty path.
        while (value.size() > 1 && value.back() == '/') {
            value.pop_back();
        }
        // A later line for the same key overrides an earlier one.
        found = std::move(value);
    }
    return found;
}

} // namespace velta::commands
