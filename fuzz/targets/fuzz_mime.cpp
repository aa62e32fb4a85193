// "parse a MIME type" over any byte string; a parsed type serialises to a text that parses to
// the same serialisation.

#include "fuzz_support.hpp"
#include "web/mime.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    const std::string_view text = fuzz::as_text(data, size);
    auto mime = web::parse_mime_type(text);
    if (!mime) {
        return 0;
    }
    (void)mime->essence();
    (void)mime->parameter("charset");
    const std::string serialised = mime->serialize();
    auto again = web::parse_mime_type(serialised);
    fuzz::check(again.has_value(), "a serialised MIME type parses", serialised);
    fuzz::check_equal("MIME serialisation is stable", serialised, again->serialize());
    return 0;
}
