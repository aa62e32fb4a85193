#pragma once

// The operating system's random source (getentropy(3)).

#include "support/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace velta {

// Fills `out` from the system's random source. Fails with the system's description when the
// source does; `out` then holds nothing to use. Thread-safe.
[[nodiscard]] Result<void> fill_random(std::span<std::byte> out);

// A random unsigned 32-bit number from the system's random source. Thread-safe.
[[nodiscard]] Result<std::uint32_t> random_u32();

} // namespace velta
