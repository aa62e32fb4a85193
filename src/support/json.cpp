#include "support/json.hpp"

#include "support/json_readers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace velta {

namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the value through the library's own DOM builder, counting the nesting on the way in so
// that a text deeper than the limit stops the reader before it is built.
class DepthLimitedBuilder {
public:
    DepthLimitedBuilder(Json& result, std::size_t max_depth)
        : m_builder(result, false), m_max_depth(max_depth) {}

    bool null() { return m_builder.null(); }
    bool boolean(bool value) { return m_builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return m_builder.number_float(value, text);
    }
    bool string(Json::string_t& value) { return m_builder.string(value); }
    bool binary(Json::binary_t& value) { return m_builder.binary(value); }
    bool start_object(std::size_t size) { return enter() && m_builder.start_object(size); }
    bool key(Json::string_t& value) { return m_builder.key(value); }
    bool end_object() {
        --m_depth;
        return m_builder.end_object();
    }
    bool start_array(std::size_t size) { return enter() && m_builder.start_array(size); }
    bool end_array() {
        --m_depth;
        return m_builder.end_array();
    }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& error) {
        m_error = json_error_text(error);
        return m_builder.parse_error(position, last_token, error);
    }

    [[nodiscard]] const std::optional<std::string>& error() const { return m_error; }

private:
    bool enter() {
        if (++m_depth > m_max_depth) {
            m_error = "JSON nested deeper than " + std::to_string(m_max_depth) + " levels";
            return false;
        }
        return true;
    }

    DomBuilder m_builder;
    std::size_t m_max_depth;
    std::size_t m_depth = 0;
    std::optional<std::string> m_error;
};

// Writes what `Json::dump()` writes, byte for byte, faster: into a text reserved once (see
// size_bound), where the library's writer grows its text as it goes, and with structure,
// integers and plain ASCII strings (most of what the bridge writes) written directly. Every
// other value (floats, strings that must be checked as UTF-8 or escaped) goes to the library's
// own writer, appending to the same text, so its formats and errors stay.
class CompactWriter {
public:
    explicit CompactWriter(std::string& out)
        : m_out(out), m_library(nlohmann::detail::output_adapter<char>(out), ' ') {}

    void write(const Json& value) {
        switch (value.type()) {
        case Json::value_t::null:
            m_out.append("null");
            return;
        case Json::value_t::boolean:
            m_out.append(value.get<bool>() ? "true" : "false");
            return;
        case Json::value_t::number_integer:
            append_integer(value.get<Json::number_integer_t>());
            return;
        case Json::value_t::number_unsigned:
            append_integer(value.get<Json::number_unsigned_t>());
            return;
        case Json::value_t::string:
            if (!append_plain_string(value.get_ref<const Json::string_t&>())) {
                m_library.dump(value, false, false, 0);
            }
            return;
        case Json::value_t::array:
            write_array(value.get_ref<const Json::array_t&>());
            return;
        case Json::value_t::object:
            write_object(value.get_ref<const Json::object_t&>());
            return;
        case Json::value_t::number_float:
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
        }
        m_library.dump(value, false, false, 0);
    }

    // At least the length of the text `write` makes of `value`. Reserving it spares a long text
    // the copies and fresh pages of growing, which cost more than writing it: a walk of the
    // value is cheaper. A string that is not plain counts as if every byte were escaped as
    // \u00XX.
    static std::size_t size_bound(const Json& value) {
        switch (value.type()) {
        case Json::value_t::string:
            return string_bound(value.get_ref<const Json::string_t&>());
        case Json::value_t::array: {
            std::size_t size = 2 + value.size();
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                size += size_bound(element);
            }
            return size;
        }
        case Json::value_t::object: {
            std::size_t size = 2 + 2 * value.size();
            for (const auto& [key, element] : value.get_ref<const Json::object_t&>()) {
                size += string_bound(key) + size_bound(element);
            }
            return size;
        }
        case Json::value_t::binary:
            return 64 + 4 * value.get_binary().size();
        default:
            // null, booleans and numbers: a float's longest form ("-1.2345678901234567e-308")
            // is 24 characters.
            return 32;
        }
    }

private:
    static std::size_t string_bound(const std::string& text) {
        return 2 + (is_plain(text) ? 1 : 6) * text.size();
    }

    // Printable ASCII that needs no escape: written as it stands.
    static bool is_plain(const std::string& text) {
        return std::ranges::all_of(
            text, [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    }

    void write_array(const Json::array_t& array) {
        m_out.push_back('[');
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i != 0) {
                m_out.push_back(',');
            }
            write(array[i]);
        }
        m_out.push_back(']');
    }

    void write_object(const Json::object_t& object) {
        m_out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : object) {
            if (!first) {
                m_out.push_back(',');
            }
            first = false;
            if (!append_plain_string(key)) {
                m_library.dump(Json(key), false, false, 0);
            }
            m_out.push_back(':');
            write(element);
        }
        m_out.push_back('}');
    }

    // Appends `text` quoted when it is plain; false (and nothing appended) otherwise.
    bool append_plain_string(const std::string& text) {
        if (!is_plain(text)) {
            return false;
        }
        m_out.push_back('"');
        m_out.append(text);
        m_out.push_back('"');
        return true;
    }

    template <typename Integer>
    void append_integer(Integer value) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        m_out.append(digits.data(), end);
    }

    std::string& m_out;
    nlohmann::detail::serializer<Json> m_library;
};

} // namespace

namespace json_readers {

Result<nlohmann::json> read_with_library(std::string_view text, std::size_t max_depth) {
    // The library's reader takes a NUL character for the end of the text, so "{}\0garbage"
    // would read as "{}". No JSON text holds one other than escaped.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        const auto before = text.substr(0, nul);
        const auto line_start = before.rfind('\n');
        const std::size_t line =
            1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t column =
            nul + 1 - (line_start == std::string_view::npos ? 0 : line_start + 1);
        return fail("parse error at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": syntax error - unexpected NUL character");
    }
    Json result;
    DepthLimitedBuilder builder(result, max_depth);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
    } catch (const Json::exception& error) {
        return fail(json_error_text(error));
    }
    if (!ok || builder.error()) {
        return fail(builder.error().value_or("invalid JSON text"));
    }
    return result;
}

} // namespace json_readers

Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
    if (auto value = json_readers::read_fast(text, max_depth)) {
        return std::move(*value);
    }
    return json_readers::read_with_library(text, max_depth);
}

Result<std::string> write_json(const nlohmann::json& value) {
    try {
        std::string text;
        text.reserve(CompactWriter::size_bound(value));
        CompactWriter(text).write(value);
        return text;
    } catch (const Json::exception& error) {
        return fail(json_error_text(error));
    }
}

std::string write_json_lossy(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
    return write_json_lossy(Json(std::string(text)));
}

std::string json_error_text(const nlohmann::json::exception& error) {
    std::string_view text = error.what();
    if (text.starts_with("[json.exception.")) {
        if (auto end = text.find("] "); end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
    }
    return std::string(text);
}

} // namespace velta
