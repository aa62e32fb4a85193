#include "host/loop_queue.hpp"

namespace velta::host {

LoopQueue::LoopQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

bool LoopQueue::push(std::move_only_function<void()> task) {
    bool was_empty = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false; // `task` is destroyed on return, outside the lock
        }
        was_empty = m_tasks.empty();
        m_tasks.push_back(std::move(task));
    }
    m_ready.notify_all();
    if (was_empty && m_wake) {
        m_wake();
    }
    return true;
}

std::size_t LoopQueue::drain() {
    std::deque<std::move_only_function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_tasks);
    }
    std::size_t count = 0;
    for (auto& task : batch) {
        if (closed()) {
            break; // the loop ended inside this batch; the rest is dropped
        }
        task();
        ++count;
    }
    return count;
}

void LoopQueue::wait() const {
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return m_closed || !m_tasks.empty(); });
}

void LoopQueue::close() {
    std::deque<std::move_only_function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_tasks);
    }
    m_ready.notify_all();
    // `dropped` is destroyed here, outside the lock: tasks that own promises break them.
}

bool LoopQueue::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool LoopQueue::empty() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.empty();
}

} // namespace velta::host
