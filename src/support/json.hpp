#pragma once

// JSON reading and writing on the shell's edges, over nlohmann-json. Pure; any thread.

#include "support/error.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velta {

// Arrays and objects nested deeper than this are refused when reading. The reader itself does
// not recurse, but writing, copying and comparing a value do, so a deep text from a page could
// otherwise exhaust a thread's stack later.
inline constexpr std::size_t json_depth_limit = 128;

// Reads one JSON text (RFC 8259, strict UTF-8, nothing after the value but whitespace). The
// failure text is the reader's description: what was expected, at which line and column.
Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth = json_depth_limit);

// The compact text of `value`. Fails when a string holds bytes that are not UTF-8.
Result<std::string> write_json(const nlohmann::json& value);

// The compact text of `value`, with bytes that are not UTF-8 replaced by U+FFFD. Never fails.
std::string write_json_lossy(const nlohmann::json& value);

// A JSON string literal for `text` (invalid UTF-8 replaced by U+FFFD).
std::string json_quote(std::string_view text);

// The message of a reader or decoder exception without the library's "[json.exception...] "
// prefix.
std::string json_error_text(const nlohmann::json::exception& error);

} // namespace velta
