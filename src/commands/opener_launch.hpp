#pragma once

// How the opener hands a URL, a path or a set of files to the desktop: the argument vector per
// platform, the texts of its failures, and the file URLs of paths. Pure data and text; any
// thread.

#include "host/launcher.hpp"
#include "support/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::commands {

enum class LaunchPlatform {
    // /usr/bin/open, which takes "--" before the target and "-a <program>".
    macos,
    // xdg-open, which refuses "--" and takes exactly one argument.
    freedesktop,
};

// The platform this binary was built for.
LaunchPlatform native_launch_platform();

// The program a call names, with "inAppBrowser" meaning the default handler.
std::optional<std::string_view> launch_program(std::optional<std::string_view> with);

// The argument vector that opens `target` with `program` (already through launch_program), or
// with the default handler.
std::vector<std::string> open_command(LaunchPlatform platform, std::string_view target,
                                      std::optional<std::string_view> program);

// Whether `target` can be the one argument of a launcher that takes no "--": it does not start
// with "-", it is UTF-8, and it holds no control character (C0, DEL, C1).
bool launchable_argument(std::string_view target);

// "Launcher \"xdg-open\" \"https://x\" failed with exit status: 3": every argument between
// double quotes (with `"` and `\` escaped), separated by spaces.
std::string launcher_failed_text(const std::vector<std::string>& argv,
                                 const host::ChildStatus& status);

// The file URL of an absolute path, every byte outside the unreserved characters and
// "!$&'()*+,;=:@/" percent-encoded (so it is ASCII, and a name that is not UTF-8 keeps its
// bytes). A relative path fails with "Failed to convert path to file:// url".
Result<std::string> file_url_from_path(std::string_view path);

// The folder holding a canonical path; "Path doesn't have a parent: {path}" for the root.
Result<std::string> parent_folder(std::string_view path);

} // namespace velta::commands
