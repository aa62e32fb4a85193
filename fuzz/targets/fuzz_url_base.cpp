// The URL parser with a base (fields: input NUL base). The result is stable the same way as
// without a base.

#include "fuzz_support.hpp"
#include "web/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    const auto parts = fuzz::fields(fuzz::as_text(data, size), 2);
    auto base = web::parse_url(parts[1]);
    if (!base) {
        return 0;
    }
    auto url = web::parse_url(parts[0], &*base);
    if (!url) {
        return 0;
    }
    (void)url->origin().serialize();
    const std::string href = url->href();
    auto again = web::parse_url(href);
    fuzz::check(again.has_value(), "a serialised URL parses", href);
    fuzz::check_equal("URL serialisation is stable", href, again->href());
    auto relative = web::parse_url(href, &*base);
    fuzz::check(relative.has_value() && relative->href() == href,
                "an absolute serialisation ignores the base", href);
    return 0;
}
