#pragma once

// Helpers the URL parser (url.cpp) and the host parser (url_host.cpp) share. Not part of the
// toolkit's interface.

#include <string>
#include <string_view>

namespace velta::web::detail {

// Decodes with the Encoding Standard's UTF-8 decoder (invalid sequences become U+FFFD) and encodes
// again, so the result is always valid UTF-8.
std::string to_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);

} // namespace velta::web::detail
