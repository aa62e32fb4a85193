#pragma once

// RGBA images the shell holds for pages, and the image value: the argument form in which a page
// passes an image to any command (an image family command, a menu icon). Any thread.

#include "bridge/command.hpp"
#include "bridge/resources.hpp"
#include "support/error.hpp"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velta::commands {

// Width, height and pixel bytes in RGBA order, rows top to bottom. Made from page data the byte
// count is not checked against the size; whoever turns the image into an icon checks it.
class Image final : public bridge::Resource {
public:
    Image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
        : m_width(width), m_height(height), m_rgba(std::move(rgba)) {}

    [[nodiscard]] std::uint32_t width() const { return m_width; }
    [[nodiscard]] std::uint32_t height() const { return m_height; }
    [[nodiscard]] const std::vector<std::uint8_t>& rgba() const { return m_rgba; }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<std::uint8_t> m_rgba;
};

// "The resource id {rid} is invalid."
std::string invalid_resource_text(bridge::ResourceId id);

// The image under `id` in `table`; fails with the invalid-id text when the id is absent or
// names something else.
Result<std::shared_ptr<const Image>> find_image(bridge::ResourceTable& table,
                                                bridge::ResourceId id);

// A JSON array of numbers from 0 to 255; the failure is a decoder detail for the argument frame.
Result<std::vector<std::uint8_t>> decode_byte_array(const nlohmann::json& value);

// The image an image value names, recognised in this order: a string (a file path: refused), an
// array of numbers (encoded bytes: refused), a number (an image held in `table`), an object
// with `rgba`, `width` and `height` (a new image, stored nowhere). Anything else fails with the
// argument frame for `argument` of `command`.
Result<std::shared_ptr<const Image>> read_image_value(const nlohmann::json& value,
                                                      bridge::ResourceTable& table,
                                                      std::string_view argument,
                                                      std::string_view command);

// The required argument `name` of `call` as an image value.
Result<std::shared_ptr<const Image>>
image_argument(const bridge::Invocation& call, bridge::ResourceTable& table, std::string_view name);

} // namespace velta::commands
