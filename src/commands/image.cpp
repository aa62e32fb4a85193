/*
 * Turns the JSON value a page sends for an image into a shared, read-only image, either by looking
 * up a resource id or by building one from pixel data. `image_argument` fetches the named argument
 * and passes it to `read_image_value`, which tests the accepted shapes in turn, resolving ids
 * through `find_image` and pixels through `decode_byte_array`. An image built here is not added to
 * the table; a caller that wants an id for it has to store it.
 */
#include "commands/image.hpp"

#include "support/json.hpp"

namespace velta::commands {

namespace {

constexpr std::string_view no_shape_detail =
    "data did not match any image shape: a file path, encoded bytes, a resource id, or an object "
    "with `rgba` (numbers from 0 to 255), `width` and `height` (unsigned 32-bit integers)";

// An empty array passes, since no element fails the test, so `[]` is refused as raw bytes and not
// as an unknown shape.
bool is_number_array(const nlohmann::json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto& element : value) {
        if (!element.is_number()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string invalid_resource_text(bridge::ResourceId id) {
    return "The resource id " + std::to_string(id) + " is invalid.";
}

Result<std::shared_ptr<const Image>> find_image(bridge::ResourceTable& table,
                                                bridge::ResourceId id) {
    // The cast gives null for a resource of another type as well as for a null pointer, so one
    // test covers both cases.
    auto image = std::dynamic_pointer_cast<const Image>(table.get(id));
    if (!image) {
        return fail(invalid_resource_text(id));
    }
    return image;
}

Result<std::vector<std::uint8_t>> decode_byte_array(const nlohmann::json& value) {
    if (!value.is_array()) {
        return fail(std::string("invalid type: ") + value.type_name() +
                    ", expected an array of numbers from 0 to 255");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        auto byte = bridge::decode_json_value<std::uint8_t>(element);
        if (!byte) {
            return failure_of(byte);
        }
        bytes.push_back(*byte);
    }
    return bytes;
}

Result<std::shared_ptr<const Image>> read_image_value(const nlohmann::json& value,
                                                      bridge::ResourceTable& table,
                                                      std::string_view argument,
                                                      std::string_view command) {
    if (value.is_string()) {
        return fail("expected RGBA image data, found a file path");
    }
    if (is_number_array(value)) {
        return fail("expected RGBA image data, found raw bytes");
    }
    if (value.is_number()) {
        // A number that does not decode as an id is not reported here; it falls through to the
        // general shape failure at the end.
        if (auto id = bridge::decode_json_value<bridge::ResourceId>(value)) {
            return find_image(table, *id);
        }
    }
    if (value.is_object()) {
        auto rgba = value.find("rgba");
        auto width = value.find("width");
        auto height = value.find("height");
        if (rgba != value.end() && width != value.end() && height != value.end()) {
            auto bytes = decode_byte_array(*rgba);
            auto w = bridge::decode_json_value<std::uint32_t>(*width);
            auto h = bridge::decode_json_value<std::uint32_t>(*height);
            // The separate decoding errors of the three members are dropped: if one is bad, the
            // page gets the text that lists the accepted shapes. Other keys in the object are
            // ignored.
            if (bytes && w && h) {
                return std::make_shared<const Image>(*w, *h, std::move(*bytes));
            }
        }
    }
    return fail(bridge::invalid_args_text(argument, command, no_shape_detail));
}

Result<std::shared_ptr<const Image>> image_argument(const bridge::Invocation& call,
                                                    bridge::ResourceTable& table,
                                                    std::string_view name) {
    auto value = bridge::required_argument<nlohmann::json>(call, name);
    if (!value) {
        return failure_of(value);
    }
    return read_image_value(*value, table, name, call.command());
}

} // namespace velta::commands
