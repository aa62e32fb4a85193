#include "support/random.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace velta {

void fill_random(std::span<std::byte> out) {
    // getentropy serves at most 256 bytes a call.
    constexpr std::size_t max_chunk = 256;
    while (!out.empty()) {
        const std::size_t n = std::min(out.size(), max_chunk);
        if (getentropy(out.data(), n) != 0) {
            std::fputs("the system random source failed\n", stderr);
            std::abort();
        }
        out = out.subspan(n);
    }
}

std::uint32_t random_u32() {
    std::uint32_t value = 0;
    std::array<std::byte, sizeof value> bytes{};
    fill_random(bytes);
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

} // namespace velta
