#pragma once

// Text operations on `/`-separated paths: nothing here touches the file system except
// `resolve`, which reads the current directory through the function it is given. Inputs are
// bytes; answers that are paths fail when they are not valid UTF-8, answers that are names
// replace invalid sequences with U+FFFD. Pure; any thread.

#include "support/error.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::commands {

// One component of a path, with where it lies in the text.
struct PathComponent {
    enum class Kind { root, current, parent, name };
    Kind kind;
    std::string_view text;
    std::size_t offset = 0;
};

// A leading `/` is the root; empty components (repeated or trailing separators) are dropped;
// `.` counts only as the first component of a relative path; `..` is the parent marker;
// everything else is a name.
std::vector<PathComponent> path_components(std::string_view path);

bool is_valid_utf8(std::string_view text);
// Invalid sequences replaced by U+FFFD (each maximal invalid subpart gives one).
std::string to_utf8_lossy(std::string_view text);

// The failure of a path answer that is not UTF-8.
inline constexpr std::string_view invalid_utf8_text = "path contains invalid UTF-8 characters";

// The components taken in order: the root makes "/", `.` is skipped, `..` removes the last
// component (none at the root or when the text is empty), a name is appended after "/" unless
// the text is empty or already ends with "/" or "\".
std::string plain_normalise(std::string_view path);

Result<std::string> normalize_path(std::string_view path);
Result<std::string> join_paths(const std::vector<std::string>& paths);

// The process's current directory; the failure carries the system's description.
using CurrentDirectory = std::function<Result<std::string>()>;
Result<std::string> process_current_directory();
Result<std::string> resolve_paths(const std::vector<std::string>& paths,
                                  const CurrentDirectory& current = process_current_directory);

Result<std::string> path_dirname(std::string_view path);
Result<std::string> path_extname(std::string_view path);
Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext);
bool path_is_absolute(std::string_view path);

// `path` appended to `base` as a further component: an absolute `path` replaces `base`.
std::string push_path(std::string base, std::string_view path);
// `path` rewritten so that it stays inside the folder it is appended to: the root becomes the
// name "_root_", `..` the name "_up_", `.` is dropped.
std::string confine_path(std::string_view path);

} // namespace velta::commands
