/*
 * Decides whether a byte sequence looks like HTML by skipping leading whitespace and testing the
 * rest against a table of opening signatures. A signature counts only when a space or ">" follows
 * it, which lets a short entry such as "<B" stand beside "<BODY" without matching every tag that
 * begins with the same letter.
 */
#include "web/sniff.hpp"

#include <array>
#include <cstddef>

namespace velta::web {

namespace {

// Upper-case forms; the input is folded to upper case before comparing, which is the standard's
// pattern mask of 0xDF applied to letters only.
constexpr std::array<std::string_view, 17> html_signatures = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
};

bool is_whitespace_byte(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}

bool starts_with_ignoring_ascii_case(std::string_view bytes, std::string_view upper_signature) {
    if (bytes.size() < upper_signature.size()) {
        return false;
    }
    for (std::size_t i = 0; i < upper_signature.size(); ++i) {
        if (ascii_upper(bytes[i]) != upper_signature[i]) {
            return false;
        }
    }
    return true;
}

bool is_tag_terminating_byte(char c) {
    return c == ' ' || c == '>';
}

} // namespace

bool sniff_html(std::string_view bytes) {
    while (!bytes.empty() && is_whitespace_byte(bytes.front())) {
        bytes.remove_prefix(1);
    }
    for (const auto signature : html_signatures) {
        // The size test must come before the index: input that ends right after "<P" has no
        // following byte to inspect and does not match.
        if (starts_with_ignoring_ascii_case(bytes, signature) && bytes.size() > signature.size() &&
            is_tag_terminating_byte(bytes[signature.size()])) {
            return true;
        }
    }
    return false;
}

} // namespace velta::web
