// The host parser and "domain to ASCII" (first byte: bit 0 opaque host; the rest is the host).
// A parsed host parses to itself, and a domain valid under the strict rules converts the same
// way under the URL parser's lenient ones.

#include "fuzz_support.hpp"
#include "web/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    if (size == 0) {
        return 0;
    }
    const bool opaque = (data[0] & 1) != 0;
    const std::string_view input = fuzz::as_text(data + 1, size - 1);
    if (auto host = web::parse_host(input, opaque)) {
        auto again = web::parse_host(*host, opaque);
        fuzz::check(again.has_value(), "a parsed host parses", *host);
        fuzz::check_equal("a parsed host parses to itself", *host, *again);
    }
    if (auto strict = web::domain_to_ascii(input, true)) {
        auto lenient = web::domain_to_ascii(input, false);
        fuzz::check(lenient.has_value(), "a valid domain converts leniently", input);
        fuzz::check_equal("strict and lenient conversions agree", *strict, *lenient);
    }
    return 0;
}
