#pragma once

// The debug log. It has no output unless a sink is installed, and the program installs none;
// tests install one to see what the shell noted. Any thread.

#include <functional>
#include <string_view>

namespace velta {

using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink (an empty function removes it).
void set_debug_log_sink(LogSink sink);
void debug_log(std::string_view line);

} // namespace velta
