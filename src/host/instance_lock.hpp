#pragma once

// An advisory lock on a file, held for as long as the object lives (and by nobody once the
// process has ended, however it ended). Two processes that lock the same file: the second is
// told it is held.

#include <string>

namespace velta::host {

class InstanceLock {
public:
    enum class State {
        held_here,      // this object holds the lock
        held_elsewhere, // another open file description holds it (another process, as a rule)
        unavailable     // the file cannot be made or locked (errno in `error`)
    };

    // Creates `path` (mode 0600) when missing and tries to lock it, without waiting.
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;

    [[nodiscard]] State state() const { return m_state; }
    // What stopped an `unavailable` lock, as the system says it; empty otherwise.
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    int m_fd = -1;
    State m_state = State::unavailable;
    std::string m_error;
};

} // namespace velta::host
