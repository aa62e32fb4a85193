/*
 * Runs queued tasks on a fixed set of threads. A submitted task is queued under the mutex and
 * wakes one worker, which takes the oldest task and runs it outside the lock. Shutdown drops the
 * tasks not yet started and waits for those running.
 */
#include "support/task_pool.hpp"

#include "support/log.hpp"

#include <exception>
#include <string>

namespace velta {

TaskPool::TaskPool(std::size_t threads) {
    if (threads == 0) {
        threads = 1;
    }
    m_size = threads;
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

TaskPool::~TaskPool() {
    shutdown();
}

std::size_t TaskPool::default_size() {
    const unsigned count = std::thread::hardware_concurrency();
    return count < 2 ? 2 : count;
}

bool TaskPool::submit(Task task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void TaskPool::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void TaskPool::shutdown() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty()) {
            return;
        }
        m_stopping = true;
        dropped.swap(m_queue);
    }
    m_wake.notify_all();
    // Destroyed outside the lock: a task's captures may submit or log when they go.
    dropped.clear();
    // Joined without the mutex, since a worker needs it to finish its count and to see the stop
    // flag.
    for (auto& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    std::lock_guard lock(m_mutex);
    m_threads.clear();
    // Dropping the queue can leave the pool idle with no worker to report it, so waiters are woken
    // here.
    m_idle.notify_all();
}

void TaskPool::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) {
                return;
            }
            task = std::move(m_queue.front());
            m_queue.pop_front();
            // Counted in the same locked step as the removal, so wait_idle cannot take an empty
            // queue for a finished task.
            ++m_running;
        }
        // An exception leaving a thread's function would end the program.
        try {
            task();
        } catch (const std::exception& error) {
            debug_log(std::string("task pool: a task failed: ") + error.what());
        } catch (...) {
            debug_log("task pool: a task failed");
        }
        // The task's captures go before the pool reports idle, so a waiter sees their effects.
        task = nullptr;
        {
            std::lock_guard lock(m_mutex);
            --m_running;
            if (m_queue.empty() && m_running == 0) {
                m_idle.notify_all();
            }
        }
    }
}

} // namespace velta
