// The URL parser without a base. A URL that parses serialises to a text that parses to the same
// serialisation, and the getters and origin never fail.

#include "fuzz_support.hpp"
#include "web/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    const std::string_view input = fuzz::as_text(data, size);
    auto url = web::parse_url(input);
    if (!url) {
        return 0;
    }
    (void)url->origin().serialize();
    (void)url->host_and_port();
    (void)url->pathname();
    const std::string href = url->href();
    auto again = web::parse_url(href);
    fuzz::check(again.has_value(), "a serialised URL parses", href);
    fuzz::check_equal("URL serialisation is stable", href, again->href());
    return 0;
}
