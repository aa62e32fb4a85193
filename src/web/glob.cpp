#include "web/glob.hpp"

#include <array>
#include <fnmatch.h>
#include <string>

namespace velta::web {

bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode) {
    // fnmatch reads C strings: a NUL would silently cut either argument short and let a longer
    // text match on its prefix.
    if (pattern.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
        return false;
    }
    int flags = 0;
    if (mode == GlobMode::path) {
        flags = FNM_PATHNAME | FNM_PERIOD;
    } else if (mode == GlobMode::path_wildcard_dot) {
        flags = FNM_PATHNAME;
    }
    // Anything but 0 is "no match": FNM_NOMATCH, or an error the C library may report for a
    // malformed pattern.
    return fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), flags) == 0;
}

std::optional<std::string> glob_defect(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\0') {
            return "contains a NUL byte";
        }
        if (c == '\\') {
            if (++i == pattern.size()) {
                return "ends in a backslash";
            }
            continue;
        }
        if (c != '[') {
            continue;
        }
        std::size_t j = i + 1;
        if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
            ++j;
        }
        if (j < pattern.size() && pattern[j] == ']') {
            ++j; // a leading ']' is a member of the expression
        }
        for (;;) {
            if (j >= pattern.size()) {
                return "has an unclosed bracket expression";
            }
            if (pattern[j] == ']') {
                break;
            }
            // "[:alpha:]", "[=a=]", "[.a.]" run to their own closing pair.
            if (pattern[j] == '[' && j + 1 < pattern.size() &&
                (pattern[j + 1] == ':' || pattern[j + 1] == '=' || pattern[j + 1] == '.')) {
                const std::array<char, 2> closing = {pattern[j + 1], ']'};
                const std::size_t end =
                    pattern.find(std::string_view(closing.data(), closing.size()), j + 2);
                if (end == std::string_view::npos) {
                    return "has an unclosed class";
                }
                j = end + 2;
                continue;
            }
            ++j;
        }
        i = j;
    }
    return std::nullopt;
}

} // namespace velta::web
