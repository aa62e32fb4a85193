/*
 * Takes an exclusive flock without waiting in the constructor and keeps it for as long as the
 * descriptor stays open. Closing the descriptor, in the destructor or in move assignment, is what
 * releases it. An object in held_here owns an open descriptor; the other two states go with -1.
 */
#include "host/instance_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace velta::host {

InstanceLock::InstanceLock(const std::string& path) {
    // Close-on-exec: the engine's helper processes must not carry the lock past this process.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        m_error = std::generic_category().message(errno);
        return;
    }
    int result = 0;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::held_here;
        return;
    }
    // Saved first because close() may overwrite errno.
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    if (error == EWOULDBLOCK) {
        m_state = State::held_elsewhere;
    } else {
        m_error = std::generic_category().message(error);
    }
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) {
        ::close(m_fd); // closing the last descriptor lets the lock go
    }
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_state(other.m_state),
      m_error(std::move(other.m_error)) {
    // The moved-from object no longer owns the descriptor, so it must stop reporting held_here.
    other.m_state = State::unavailable;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        // A lock already held here is let go first; overwriting the descriptor would leak it.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_state = std::exchange(other.m_state, State::unavailable);
        m_error = std::move(other.m_error);
    }
    return *this;
}

} // namespace velta::host
