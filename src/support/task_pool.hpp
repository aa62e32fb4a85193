#pragma once

// A fixed pool of worker threads that runs submitted tasks in submission order (each task on
// whichever worker is free). Bridge commands that do not answer at once run here.
//
// Shutdown: queued tasks that no worker has started are dropped, destroyed unrun on the thread
// that shuts the pool down; tasks already running are waited for. A task that owns a reply
// (a promise, a responder) therefore breaks it rather than leaving its waiter hanging.
//
// Threads: submit(), wait_idle() and size() from any thread; shutdown() and the destructor
// from any thread except a worker of this pool.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velta {

class TaskPool {
public:
    using Task = std::move_only_function<void()>;

    // `threads` workers (at least one).
    explicit TaskPool(std::size_t threads);
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `task`. Returns false, dropping it, once shutdown has begun. A task's exception is
    // caught at the worker's edge and noted in the debug log.
    bool submit(Task task);

    // Blocks until no task is queued or running. Tasks may submit further tasks meanwhile;
    // those are waited for too.
    void wait_idle();

    // Stops taking tasks, drops the queued ones and joins the workers. Idempotent.
    void shutdown();

    [[nodiscard]] std::size_t size() const { return m_size; }

    // The worker count the shell uses: the processor count, at least two.
    static std::size_t default_size();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Task> m_queue;
    std::size_t m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::size_t m_size = 0;
};

} // namespace velta
