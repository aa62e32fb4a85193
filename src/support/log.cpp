/*
 * Keeps one process-wide sink behind a mutex. The sink runs with that mutex held, so it must not
 * call either function here itself.
 */
#include "support/log.hpp"

#include <mutex>

namespace velta {

namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& sink() {
    static LogSink current;
    return current;
}

} // namespace

void set_debug_log_sink(LogSink new_sink) {
    std::lock_guard lock(sink_mutex());
    sink() = std::move(new_sink);
}

void debug_log(std::string_view line) {
    std::lock_guard lock(sink_mutex());
    if (sink()) {
        sink()(line);
    }
}

} // namespace velta
