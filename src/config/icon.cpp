/*
 * Fills one solid-colour square at compile time and hands out views of it, so callers neither
 * allocate nor free pixels.
 */
#include "config/icon.hpp"

#include <array>
#include <cstddef>

namespace velta::config {

namespace {

constexpr std::uint32_t icon_side = 32;
// Four bytes per pixel: 32 * 32 * 4 = 4096.
constexpr std::size_t icon_bytes = std::size_t{icon_side} * icon_side * 4;

constexpr std::array<std::uint8_t, icon_bytes> make_icon() {
    std::array<std::uint8_t, icon_bytes> pixels{};
    for (std::size_t i = 0; i < icon_bytes; i += 4) {
        pixels[i] = 0x12;
        pixels[i + 1] = 0x12;
        pixels[i + 2] = 0x12;
        pixels[i + 3] = 0xFF;
    }
    return pixels;
}

// Computed at compile time into read-only data.
constexpr std::array<std::uint8_t, icon_bytes> icon_pixels = make_icon();

} // namespace

// The span refers to the static array, so it stays valid until the program ends.
IconView default_window_icon() {
    return IconView{.width = icon_side, .height = icon_side, .rgba = icon_pixels};
}

} // namespace velta::config
