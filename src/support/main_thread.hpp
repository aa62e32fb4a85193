#pragma once

// The main-thread rule as a check. The thread that runs the event loop registers itself as the
// main thread; VELTA_ASSERT_MAIN_THREAD() at the entry of a main-thread-only function then
// aborts, naming the function, when it is called on any other thread. Active in builds without
// NDEBUG (the sanitizer presets); a no-op otherwise. Before any thread registers, every thread
// passes.

#include <thread>

namespace velta {

// Makes the calling thread the main thread (again, for a later loop).
void register_main_thread();
// The registered main thread; a default id when none has registered.
[[nodiscard]] std::thread::id registered_main_thread();
// True on the registered main thread, and on every thread while none is registered.
[[nodiscard]] bool on_main_thread();
// Writes which function was called off the main thread to stderr and aborts.
[[noreturn]] void main_thread_violation(const char* function, const char* file, int line);

} // namespace velta

#ifdef NDEBUG
#define VELTA_ASSERT_MAIN_THREAD() static_cast<void>(0)
#else
#define VELTA_ASSERT_MAIN_THREAD()                                                                 \
    (::velta::on_main_thread() ? static_cast<void>(0)                                              \
                               : ::velta::main_thread_violation(__func__, __FILE__, __LINE__))
#endif
