#pragma once

// Well-known directories, named by the page with a number from 1 to 23 or at the start of a
// path with a variable such as `$APPDATA`. Each platform has its own table of where they are;
// the table is plain data and the platform is a parameter, so every table is testable on any
// machine. Directories are computed on each call from the environment given; nothing is
// created on disk. Any thread.

#include "support/error.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velta::commands {

enum class BaseDirectory : std::uint8_t {
    audio = 1,
    cache = 2,
    config = 3,
    data = 4,
    local_data = 5,
    document = 6,
    download = 7,
    picture = 8,
    public_share = 9,
    video = 10,
    resource = 11,
    temp = 12,
    app_config = 13,
    app_data = 14,
    app_local_data = 15,
    app_cache = 16,
    app_log = 17,
    desktop = 18,
    executable = 19,
    font = 20,
    home = 21,
    runtime = 22,
    template_dir = 23,
};

inline constexpr int base_directory_count = 23;

// The directory under `value`, or nullopt when `value` is not 1 to 23.
std::optional<BaseDirectory> base_directory_from_value(std::int64_t value);
// "$AUDIO" ... "$TEMPLATE".
std::string_view base_directory_variable(BaseDirectory directory);
std::optional<BaseDirectory> base_directory_from_variable(std::string_view variable);

// Whose conventions place the directories.
enum class DirectoryConvention {
    // Home/Library/..., as the Finder lays them out.
    macos,
    // The XDG base directory variables and the user directories of user-dirs.dirs.
    xdg,
};

// The convention of the platform this binary was built for.
DirectoryConvention native_directory_convention();

// Where a directory starts from, before its fixed suffix and the application identifier.
enum class DirectoryBase : std::uint8_t {
    none,        // not available with this convention: "unknown path"
    home,        // Home
    temp,        // TMPDIR, else the platform's per-user temporary directory, else /tmp
    resource,    // the executable's folder joined with the suffix, made canonical
    xdg_config,  // $XDG_CONFIG_HOME, else Home/.config
    xdg_data,    // $XDG_DATA_HOME, else Home/.local/share
    xdg_cache,   // $XDG_CACHE_HOME, else Home/.cache
    xdg_state,   // $XDG_STATE_HOME, else Home/.local/state
    xdg_bin,     // $XDG_BIN_HOME, else Home/.local/bin
    xdg_runtime, // $XDG_RUNTIME_DIR, no default
    user_dir,    // the entry `user_dir_key` of user-dirs.dirs, else Home/suffix when the suffix
                 // is not empty, else unknown
};

struct DirectoryRule {
    DirectoryBase base = DirectoryBase::none;
    // Appended to the base (for user_dir: the fallback under Home).
    std::string_view suffix;
    // The user-dirs.dirs key without its XDG_ prefix and _DIR suffix ("MUSIC").
    std::string_view user_dir_key;
    // The application identifier goes last.
    bool per_application = false;
};

// The rule of `directory` under `convention`; pure data.
const DirectoryRule& directory_rule(DirectoryConvention convention, BaseDirectory directory);

// What a resolution reads of the process and the machine; tests supply their own.
struct DirectoryEnvironment {
    // An environment variable's value, nullopt when unset.
    std::function<std::optional<std::string>(std::string_view name)> variable;
    // The home directory in the user database, for when HOME is unset.
    std::function<std::optional<std::string>()> user_database_home;
    // The running executable's path.
    std::function<std::optional<std::string>()> executable;
    // The per-user temporary directory the platform reports (macOS), nullopt elsewhere.
    std::function<std::optional<std::string>()> platform_temp;
};

// The process's own environment, user database and executable.
DirectoryEnvironment system_directory_environment();

// The directory's path as bytes (not checked for UTF-8). Fails with "unknown path" when the
// convention has none or it cannot be determined.
Result<std::string> resolve_base_directory(BaseDirectory directory, DirectoryConvention convention,
                                           const DirectoryEnvironment& environment,
                                           std::string_view identifier);

// A path whose first component is one of the variables: the variable is replaced by its
// directory and the remaining components are appended, `..` and `.` dropped. A path that does
// not start with a variable comes back unchanged; a variable whose directory cannot be
// resolved fails the whole path.
Result<std::string> expand_directory_variable(std::string_view path, DirectoryConvention convention,
                                              const DirectoryEnvironment& environment,
                                              std::string_view identifier);

// The entry XDG_<key>_DIR of a user-dirs.dirs text, with "$HOME" expanded; nullopt when absent
// or not in one of the two forms the file allows ("$HOME/..." or an absolute path).
std::optional<std::string> find_user_dir(std::string_view file_text, std::string_view key,
                                         std::string_view home);

} // namespace velta::commands
