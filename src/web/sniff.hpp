#pragma once

// Content sniffing for HTML: the HTML rows of the WHATWG "identifying an unknown MIME type"
// pattern table, with the tag-terminating byte limited to a space (0x20) or ">" (0x3E).

#include <string_view>

namespace velta::web {

// True when `bytes`, after leading whitespace bytes (0x09 0x0A 0x0C 0x0D 0x20), begins with one
// of the HTML signatures ("<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV",
// "<FONT", "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"), matched
// ASCII case-insensitively, followed by a tag-terminating byte (space or ">").
bool sniff_html(std::string_view bytes);

} // namespace velta::web
