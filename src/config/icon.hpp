#pragma once

#include <cstdint>
#include <span>

namespace velta::config {

// An RGBA image referenced in place; the pixels are static data.
struct IconView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// The default window icon: 32 x 32, 8-bit RGBA, every pixel 0x12 0x12 0x12 0xFF.
IconView default_window_icon();

} // namespace velta::config
