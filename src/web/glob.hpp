#pragma once

// Shell-style glob matching over fnmatch(3).

#include <string_view>

namespace velta::web {

enum class GlobMode {
    // "*" and "?" also match "/" (URLs, window labels).
    across_separators,
    // "*" and "?" do not match "/", and a leading "." of a path component must be matched
    // literally (file paths).
    path,
};

// True when `text` matches `pattern`. A pattern that is not a valid glob matches nothing.
// Embedded NUL bytes in either argument never match.
bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode);

} // namespace velta::web
