#pragma once

// Helpers shared by the assets tests: Brotli streams made with the encoder, and the page text
// the build is expected to embed.

#include "assets/html_escape.hpp"

#include <brotli/encode.h>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velta::assets::testing {

inline std::string brotli(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    const bool ok =
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                              text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                              &size, out.data()) == BROTLI_TRUE;
    return ok ? std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size))
              : std::string();
}

// The local page, written out by hand from its description, for a given workspace address.
inline std::string expected_page(std::string_view workspace_url) {
    const std::string url = html_attribute_escape(workspace_url);
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\">\n"
           "<head>\n"
           "  <meta charset=\"utf-8\">\n"
           "  <title>VELTA</title>\n"
           "  <meta http-equiv=\"refresh\" content=\"0;url=" +
           url +
           "\">\n"
           "</head>\n"
           "<body>\n"
           "  <p><a href=\"" +
           url +
           "\">Open VELTA</a></p>\n"
           "</body>\n"
           "</html>\n";
}

} // namespace velta::assets::testing
