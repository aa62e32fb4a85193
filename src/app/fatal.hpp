#pragma once

#include <string_view>

namespace velta::app {

// Writes `message` and a line break to standard error and ends the process with status 101,
// the status of every fatal start-up path.
[[noreturn]] void fatal(std::string_view message);

inline constexpr int fatal_status = 101;

} // namespace velta::app
