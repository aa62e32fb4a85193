#pragma once

// The queue behind Host::post: any thread pushes, the main thread drains. Once closed it
// refuses new tasks and destroys the queued ones, so a waiter's promise breaks instead of
// hanging.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace velta::host {

class LoopQueue {
public:
    // `wake` runs (on the pushing thread, without the lock) when the queue goes from empty to
    // non-empty, so a host can schedule a drain on its loop.
    explicit LoopQueue(std::function<void()> wake = {});

    // Any thread. False when the queue is closed; the task is then destroyed.
    bool push(std::move_only_function<void()> task);

    // Main thread: runs the tasks queued now (tasks they push wait for the next drain).
    // Returns the number run.
    std::size_t drain();

    // Blocks until a task is queued or the queue is closed.
    void wait() const;

    // Refuses new tasks and destroys queued ones. Any thread; idempotent.
    void close();

    [[nodiscard]] bool closed() const;
    [[nodiscard]] bool empty() const;

private:
    std::function<void()> m_wake;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ready;
    std::deque<std::move_only_function<void()>> m_tasks;
    bool m_closed = false;
};

} // namespace velta::host
