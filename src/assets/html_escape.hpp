#pragma once

// Escaping text for a double- or single-quoted HTML attribute value. Header-only: the build
// tool that writes the workspace address into the local page uses it too.

#include <string>
#include <string_view>

namespace velta::assets {

// Every character that could end the attribute, start a character reference or open a tag is
// written as a character reference, so a build-time address cannot change the page's markup.
inline std::string html_attribute_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace velta::assets
