#include "web/glob.hpp"

#include <fnmatch.h>
#include <string>

namespace velta::web {

bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode) {
    // fnmatch reads C strings: a NUL would silently cut either argument short and let a longer
    // text match on its prefix.
    if (pattern.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
        return false;
    }
    const int flags = mode == GlobMode::path ? (FNM_PATHNAME | FNM_PERIOD) : 0;
    // Anything but 0 is "no match": FNM_NOMATCH, or an error the C library may report for a
    // malformed pattern.
    return fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), flags) == 0;
}

} // namespace velta::web
