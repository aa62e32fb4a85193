#pragma once

// The operating system's random source (getentropy(3)).

#include <cstddef>
#include <cstdint>
#include <span>

namespace velta {

// Fills `out` from the system's random source. Aborts the process if the source fails: a
// predictable key or id would be worse than no program. Thread-safe.
void fill_random(std::span<std::byte> out);

// A random unsigned 32-bit number from the system's random source. Thread-safe.
std::uint32_t random_u32();

} // namespace velta
