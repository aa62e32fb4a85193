// The URL API setters over the parser's state overrides (first byte: which setter; then the URL
// NUL the new value). A URL changed by a setter still serialises stably, with one exception the
// URL Standard itself makes: the protocol setter turns "https://localhost/x" into
// "file://localhost/x" and keeps the host, while the parser reads a file URL's "localhost" as the
// empty host. Such a URL must then be stable after that one reading.

#include "fuzz_support.hpp"
#include "web/url_setters.hpp"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    static constexpr std::array<std::string_view, 10> setters = {
        "href",     "protocol", "username", "password", "host",
        "hostname", "port",     "pathname", "search",   "hash"};
    if (size == 0) {
        return 0;
    }
    const std::string_view setter = setters[data[0] % setters.size()];
    const auto parts = fuzz::fields(fuzz::as_text(data + 1, size - 1), 2);
    auto url = web::parse_url(parts[0]);
    if (!url) {
        return 0;
    }
    testing::apply_setter(*url, setter, parts[1]);
    std::string href = url->href();
    auto again = web::parse_url(href);
    fuzz::check(again.has_value(), "a URL changed by a setter parses", href);
    if (setter == "protocol" && url->scheme == "file" && url->host == "localhost") {
        fuzz::check(again->host == "", "a file URL's localhost reads as the empty host", href);
        href = again->href();
        again = web::parse_url(href);
        fuzz::check(again.has_value(), "a file URL read once parses again", href);
    }
    fuzz::check_equal("a URL changed by a setter serialises stably", href, again->href());
    return 0;
}
