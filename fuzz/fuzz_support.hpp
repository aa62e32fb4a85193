#pragma once

// Shared by the fuzz targets: splitting one input into fields, and the check that stops a run
// when a property fails (the fuzzer then saves the input as a crash).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace velta::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first `count - 1` NUL bytes; missing fields are empty. The last field
// keeps any further NUL bytes.
inline std::vector<std::string_view> fields(std::string_view input, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const std::size_t nul = input.find('\0');
        if (nul == std::string_view::npos) {
            break;
        }
        out.push_back(input.substr(0, nul));
        input.remove_prefix(nul + 1);
    }
    out.push_back(input);
    out.resize(count);
    return out;
}

// Aborts with both texts when a property does not hold.
[[noreturn]] inline void property_failed(const char* what, std::string_view first,
                                         std::string_view second) {
    std::fprintf(stderr, "property failed: %s\n  first:  \"%.*s\"\n  second: \"%.*s\"\n", what,
                 static_cast<int>(first.size()), first.data(), static_cast<int>(second.size()),
                 second.data());
    std::abort();
}

inline void check_equal(const char* what, std::string_view first, std::string_view second) {
    if (first != second) {
        property_failed(what, first, second);
    }
}

inline void check(bool holds, const char* what, std::string_view context = {}) {
    if (!holds) {
        property_failed(what, context, {});
    }
}

} // namespace velta::fuzz
