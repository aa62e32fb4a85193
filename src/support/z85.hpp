#pragma once

// Z85 (ZeroMQ RFC 32): binary to printable text, 4 bytes to 5 characters.

#include "support/error.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velta {

// Encodes `bytes`, whose length must be a multiple of 4 (Z85 has no padding); other lengths are
// refused.
Result<std::string> z85_encode(std::span<const std::byte> bytes);

// Decodes `text`, whose length must be a multiple of 5. Refuses characters outside the Z85
// alphabet and 5-character groups worth more than 2^32 - 1 (such as "%nSc1"), which no 4 bytes
// encode to.
Result<std::vector<std::byte>> z85_decode(std::string_view text);

} // namespace velta
