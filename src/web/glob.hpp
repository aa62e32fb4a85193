#pragma once

// Shell-style glob matching over fnmatch(3).

#include <optional>
#include <string>
#include <string_view>

namespace velta::web {

enum class GlobMode {
    // "*" and "?" also match "/" (URLs, window labels).
    across_separators,
    // "*" and "?" do not match "/", and a leading "." of a path component must be matched
    // literally (file paths).
    path,
    // As `path`, except that wildcards also match a leading ".".
    path_wildcard_dot,
};

// True when `text` matches `pattern`, case-sensitively and over the whole text. Malformed
// patterns follow the C library: glibc reads a "[" with no closing "]" as a literal "[" (so
// "a[" matches only the text "a["), while a pattern ending in a backslash, in an unfinished range
// ("[a-") or in an unfinished class ("[[:alpha:]") matches nothing. Embedded NUL bytes in either
// argument never match.
bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode);

// What makes `pattern` mean something other than it says, or nullopt when nothing does: a NUL
// byte, a trailing lone backslash, a bracket expression (or a class inside one) left open.
// Patterns compiled from configuration are checked with this before they are used.
std::optional<std::string> glob_defect(std::string_view pattern);

} // namespace velta::web
