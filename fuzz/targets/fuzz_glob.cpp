// Globs in every mode (fields: pattern NUL text). A pattern without any glob character matches
// exactly the text equal to it.

#include "fuzz_support.hpp"
#include "web/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velta;
    const auto parts = fuzz::fields(fuzz::as_text(data, size), 2);
    const std::string_view pattern = parts[0];
    const std::string_view text = parts[1];
    (void)web::glob_defect(pattern);
    const bool literal = pattern.find_first_of("*?[\\") == std::string_view::npos &&
                         text.find('\0') == std::string_view::npos;
    for (const auto mode : {web::GlobMode::across_separators, web::GlobMode::path,
                            web::GlobMode::path_wildcard_dot}) {
        const bool matched = web::glob_match(pattern, text, mode);
        if (literal) {
            fuzz::check(matched == (pattern == text), "a literal pattern matches only itself",
                        pattern);
        }
    }
    return 0;
}
