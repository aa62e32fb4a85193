#pragma once

// The two readers behind `parse_json`, apart, for the tests and the fuzz target that hold them
// to each other. Pure; any thread.

#include "support/error.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velta::json_readers {

// nlohmann-json's own reader with the depth limit and the NUL check: it decides what reads, and
// every refusal's text is its text.
Result<nlohmann::json> read_with_library(std::string_view text, std::size_t max_depth);

// simdjson's reader and a walk that builds the same value. Nothing (std::nullopt) for any text
// it cannot vouch for, valid or not: then `read_with_library` reads it. What it reads, it reads
// as `read_with_library` does: the same value, with the same integer, unsigned and float types.
std::optional<nlohmann::json> read_fast(std::string_view text, std::size_t max_depth);

// The longest text `read_fast` takes. Past a few MiB the parser's own buffers, fresh for each
// text, cost the program more than the faster read gains: a 10 MiB echo was slower with it
// (16.4 against 18.0 MiB/s), a 1 MiB one faster (24.1 against 22.5).
inline constexpr std::size_t fast_reader_longest = std::size_t{4} << 20;

} // namespace velta::json_readers
