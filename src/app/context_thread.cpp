/*
 * Builds the context on a pthread, since std::thread has no way to set the stack size. A Job on
 * the caller's stack carries the builder in and the result out, which works because the caller
 * joins the thread before it returns.
 */
#include "app/context_thread.hpp"

#include "app/fatal.hpp"

#include <cerrno>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <system_error>

namespace velta::app {

namespace {

// One copy per thread, set only in run_job; it keeps the full name that the kernel's copy cuts
// short.
thread_local const char* tls_thread_name = "";

struct Job {
    const std::function<Result<config::AppContext>()>* build = nullptr;
    std::optional<config::AppContext> context;
};

void* run_job(void* arg) {
    auto* job = static_cast<Job*>(arg);
    tls_thread_name = context_thread_name;
    // The kernel keeps 15 bytes of a thread's name; debuggers show that prefix.
    const std::string short_name = std::string(context_thread_name).substr(0, 15);
    // A longer name would be refused, not shortened, so the thread is named "generated skiff".
    pthread_setname_np(pthread_self(), short_name.c_str());
    // An exception leaving a thread's start function would end the process, so each becomes a
    // message and an empty context.
    try {
        auto built = (*job->build)();
        if (built) {
            job->context = std::move(*built);
        } else {
            std::fprintf(stderr, "thread '%s' failed: %s\n", context_thread_name,
                         built.error().message.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread '%s' failed: %s\n", context_thread_name, e.what());
    } catch (...) {
        std::fprintf(stderr, "thread '%s' failed\n", context_thread_name);
    }
    return nullptr;
}

} // namespace

std::optional<config::AppContext>
build_context_on_thread(const std::function<Result<config::AppContext>()>& build) {
    Job job;
    job.build = &build;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, context_thread_stack_size);
    pthread_t thread{};
    if (rc == 0) {
        // These calls return the error number instead of setting errno, so rc holds the first
        // failure for the message below.
        rc = pthread_create(&thread, &attr, run_job, &job);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        fatal("unable to create thread with 8MiB stack: " + std::generic_category().message(rc));
    }
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

const char* current_thread_name() {
    return tls_thread_name;
}

} // namespace velta::app
