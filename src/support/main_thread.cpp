/*
 * Holds the registered thread's id in one atomic, so a thread can check itself against it while
 * another registers, without a lock.
 */
#include "support/main_thread.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace velta {

namespace {

std::atomic<std::thread::id> main_thread_id;

} // namespace

void register_main_thread() {
    main_thread_id.store(std::this_thread::get_id());
}

std::thread::id registered_main_thread() {
    return main_thread_id.load();
}

bool on_main_thread() {
    const std::thread::id main = main_thread_id.load();
    return main == std::thread::id() || main == std::this_thread::get_id();
}

void main_thread_violation(const char* function, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: %s must be called on the main thread (the event loop's)\n", file,
                 line, function);
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

} // namespace velta
