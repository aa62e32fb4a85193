// HTML sniffing over any bytes: the decision rests on a prefix, so bytes added after an input
// that sniffs as HTML keep it HTML.

#include "fuzz_support.hpp"
#include "web/sniff.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = velta::fuzz::as_text(data, size);
    if (velta::web::sniff_html(bytes)) {
        velta::fuzz::check(velta::web::sniff_html(std::string(bytes).append("\0<x", 3)),
                           "a longer resource still sniffs as HTML", bytes);
    }
    return 0;
}
