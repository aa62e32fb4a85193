#pragma once

// Text measured the way the page's script engine measures it. Pure; any thread.

#include <cstddef>
#include <string_view>

namespace velta {

// The length of a UTF-8 text in UTF-16 code units (what a script string's `length` gives):
// one per character, two for characters beyond the Basic Multilingual Plane. Continuation
// bytes are not counted, so the result is only meaningful for valid UTF-8.
constexpr std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0U) != 0x80U) {
            units += (c >= 0xF0U) ? 2 : 1;
        }
    }
    return units;
}

} // namespace velta
