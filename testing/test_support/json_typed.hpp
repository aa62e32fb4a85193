#pragma once

// A JSON value written with its types: what nlohmann's operator== does not compare. It holds
// -0.0 and 0.0 equal, and 1 (unsigned) equal to 1 (signed) and 1.0; two readers that must agree
// on a text must agree on these too.

#include <bit>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace velta::test_support {

// "i-1", "u1", "f<bits in hex>", "s<length>:<bytes>", "[...]", "{<key>=<value>,...}", "null",
// "true", "false".
inline std::string typed_json_text(const nlohmann::json& value) {
    using Json = nlohmann::json;
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
        return "i" + std::to_string(value.get<Json::number_integer_t>());
    case Json::value_t::number_unsigned:
        return "u" + std::to_string(value.get<Json::number_unsigned_t>());
    case Json::value_t::number_float: {
        const auto bits = std::bit_cast<std::uint64_t>(value.get<Json::number_float_t>());
        char hex[17] = {};
        constexpr const char* digits = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            hex[i] = digits[(bits >> (60 - 4 * i)) & 0xf];
        }
        return std::string("f") + hex;
    }
    case Json::value_t::string: {
        const auto& text = value.get_ref<const Json::string_t&>();
        return "s" + std::to_string(text.size()) + ":" + text;
    }
    case Json::value_t::array: {
        std::string out = "[";
        for (const Json& element : value) {
            out += typed_json_text(element) + ",";
        }
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        for (const auto& [key, element] : value.items()) {
            out +=
                "s" + std::to_string(key.size()) + ":" + key + "=" + typed_json_text(element) + ",";
        }
        return out + "}";
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return "<other>";
}

} // namespace velta::test_support
