#include "support/json.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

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

} // namespace

Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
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

Result<std::string> write_json(const nlohmann::json& value) {
    try {
        return value.dump();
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
