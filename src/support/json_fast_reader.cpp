// simdjson's DOM reader, then a walk of its document that builds the nlohmann value. It takes
// only texts it reads exactly as nlohmann-json's reader does, and leaves the rest to it:
//
// - a text longer than 4 MiB (see fast_reader_longest);
// - a byte below 0x20 anywhere: simdjson lets raw control characters (tab, line feed included)
//   into strings, which the library refuses. Compact JSON has none; whitespace-formatted text
//   goes to the library's reader;
// - any simdjson error (syntax, UTF-8, a number out of range, an integer beyond 64 bits, depth
//   beyond simdjson's own limit): the library's reader gives the refusal's text, or reads what
//   simdjson does not (an integer beyond 64 bits becomes a float there);
// - nesting deeper than the limit: the library's reader gives the limit's text;
// - an integer zero when the text holds "-0" as an integer: the library reads "-0" as a signed
//   integer and "0" as an unsigned one, and simdjson's document does not tell them apart.
//
// Integers: simdjson gives a signed 64-bit integer for everything in its range; the library gives
// an unsigned one for what is not negative, so those become unsigned here. Duplicate keys: the
// last value stays, in the first key's place, as in the library's builder.

#include "support/json_readers.hpp"

#include <algorithm>
#include <cstdint>
#include <simdjson.h>
#include <string>
#include <utility>

namespace velta::json_readers {

namespace {

using Json = nlohmann::json;

// Whether any byte of `text` is below 0x20. Blocks of fixed length, so that the compiler's
// vector loop needs no run-time trip count.
bool has_control_byte(std::string_view text) {
    constexpr std::size_t block = 64;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
    for (; at + block <= text.size(); at += block) {
        unsigned char least = 0xff;
        for (std::size_t i = 0; i < block; ++i) {
            least = std::min(least, bytes[at + i]);
        }
        if (least < 0x20) {
            return true;
        }
    }
    for (; at < text.size(); ++at) {
        if (bytes[at] < 0x20) {
            return true;
        }
    }
    return false;
}

// Whether `text` holds "-0" not followed by a fraction or exponent: an integer minus zero, or
// the same characters inside a string (which only costs the library's reader).
bool has_negative_integer_zero(std::string_view text) {
    for (auto at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
        const std::size_t next = at + 2;
        if (next == text.size() || (text[next] != '.' && text[next] != 'e' && text[next] != 'E')) {
            return true;
        }
    }
    return false;
}

class Walk {
public:
    explicit Walk(std::size_t max_depth) : m_max_depth(max_depth) {}

    // False when the value is one the library's reader must read instead (see the top).
    bool build(simdjson::dom::element element, Json& out, std::size_t depth) {
        switch (element.type()) {
        case simdjson::dom::element_type::ARRAY:
            return depth < m_max_depth &&
                   build_array(element.get_array().value_unsafe(), out, depth + 1);
        case simdjson::dom::element_type::OBJECT:
            return depth < m_max_depth &&
                   build_object(element.get_object().value_unsafe(), out, depth + 1);
        case simdjson::dom::element_type::INT64: {
            const std::int64_t value = element.get_int64().value_unsafe();
            if (value < 0) {
                out = Json::number_integer_t{value};
            } else {
                m_saw_zero = m_saw_zero || value == 0;
                out = static_cast<Json::number_unsigned_t>(value);
            }
            return true;
        }
        case simdjson::dom::element_type::UINT64:
            out = Json::number_unsigned_t{element.get_uint64().value_unsafe()};
            return true;
        case simdjson::dom::element_type::DOUBLE:
            out = Json::number_float_t{element.get_double().value_unsafe()};
            return true;
        case simdjson::dom::element_type::STRING:
            out = std::string(element.get_string().value_unsafe());
            return true;
        case simdjson::dom::element_type::BOOL:
            out = element.get_bool().value_unsafe();
            return true;
        case simdjson::dom::element_type::NULL_VALUE:
            out = nullptr;
            return true;
        }
        return false;
    }

    [[nodiscard]] bool saw_zero() const { return m_saw_zero; }

private:
    bool build_array(simdjson::dom::array source, Json& out, std::size_t depth) {
        out = Json::array();
        auto& array = out.get_ref<Json::array_t&>();
        array.reserve(source.size());
        for (simdjson::dom::element child : source) {
            if (!build(child, array.emplace_back(), depth)) {
                return false;
            }
        }
        return true;
    }

    bool build_object(simdjson::dom::object source, Json& out, std::size_t depth) {
        out = Json::object();
        auto& object = out.get_ref<Json::object_t&>();
        for (simdjson::dom::key_value_pair field : source) {
            // A repeated key's slot is built again: the last value stays.
            Json& slot = object[std::string(field.key)];
            if (!build(field.value, slot, depth)) {
                return false;
            }
        }
        return true;
    }

    std::size_t m_max_depth;
    bool m_saw_zero = false;
};

std::optional<Json> read_with(simdjson::dom::parser& parser, std::string_view text,
                              std::size_t max_depth) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    Json out;
    Walk walk(max_depth);
    if (!walk.build(root, out, 0) || (walk.saw_zero() && has_negative_integer_zero(text))) {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<nlohmann::json> read_fast(std::string_view text, std::size_t max_depth) {
    if (text.size() > fast_reader_longest || has_control_byte(text)) {
        return std::nullopt;
    }
    // A parser keeps its buffers (about 15 bytes per byte of text) for the next text. Each
    // thread keeps one for small texts, the bulk of the calls; a longer text gets a parser of
    // its own, and its memory goes with it.
    constexpr std::size_t kept_capacity = std::size_t{64} << 10;
    if (text.size() <= kept_capacity) {
        static thread_local simdjson::dom::parser kept(kept_capacity);
        return read_with(kept, text, max_depth);
    }
    simdjson::dom::parser parser;
    return read_with(parser, text, max_depth);
}

} // namespace velta::json_readers
