// URL Pattern from a constructor string (first byte: bit 0 ignoreCase, bit 1 use the base; then
// pattern NUL base URL NUL URL to match). A pattern that constructs can be tested and executed
// against any URL; test and exec agree.

#include "fuzz_support.hpp"
#include "web/url.hpp"
#include "web/urlpattern.hpp"

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    if (size == 0) {
        return 0;
    }
    const web::UrlPatternOptions options{.ignore_case = (data[0] & 1) != 0};
    const bool with_base = (data[0] & 2) != 0;
    const auto parts = fuzz::fields(fuzz::as_text(data + 1, size - 1), 3);
    const std::optional<std::string_view> base =
        with_base ? std::optional<std::string_view>(parts[1]) : std::nullopt;
    auto pattern = web::UrlPattern::create(parts[0], base, options);
    if (!pattern) {
        return 0;
    }
    (void)pattern->has_regexp_groups();
    const bool matched = pattern->test(parts[2], base);
    const auto result = pattern->exec(parts[2], base);
    fuzz::check(matched == result.has_value(), "test and exec agree", parts[2]);
    if (auto url = web::parse_url(parts[2])) {
        const bool parsed_match = pattern->test(*url);
        if (!with_base) {
            fuzz::check(parsed_match == matched, "a parsed URL matches as its text does", parts[2]);
        }
    }
    return 0;
}
