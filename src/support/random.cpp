/*
 * Fills a buffer from getentropy piece by piece and makes a 32-bit number out of such bytes. A
 * failure goes back to the caller as a Result.
 */
#include "support/random.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velta {

Result<void> fill_random(std::span<std::byte> out) {
    // getentropy serves at most 256 bytes a call.
    constexpr std::size_t max_chunk = 256;
    // A 600-byte buffer takes three calls, of 256, 256 and 88 bytes; an empty one takes none and
    // succeeds.
    while (!out.empty()) {
        const std::size_t n = std::min(out.size(), max_chunk);
        if (getentropy(out.data(), n) != 0) {
            return fail("the system random source failed: " +
                        std::generic_category().message(errno));
        }
        out = out.subspan(n);
    }
    return {};
}

Result<std::uint32_t> random_u32() {
    std::array<std::byte, sizeof(std::uint32_t)> bytes{};
    if (auto filled = fill_random(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

} // namespace velta
