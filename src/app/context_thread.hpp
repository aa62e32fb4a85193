#pragma once

#include "config/context.hpp"

#include <functional>
#include <optional>

namespace velta::app {

inline constexpr std::size_t context_thread_stack_size = std::size_t{8} * 1024U * 1024U;
inline constexpr const char* context_thread_name = "generated skiff context creation";

// Runs `build` on a dedicated thread with an 8 MiB stack and waits for it. When the build fails,
// that thread writes its own message to standard error and the result is empty. When the
// thread cannot be started, stops the process with the fatal message.
std::optional<config::AppContext>
build_context_on_thread(const std::function<Result<config::AppContext>()>& build);

// The name the calling thread was given by build_context_on_thread (the kernel keeps only 15
// bytes of a thread name), or an empty text on any other thread.
const char* current_thread_name();

} // namespace velta::app
