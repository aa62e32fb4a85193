/*
 * Passes one request object through the families and then the listeners, and reads the collected
 * answer only once at the end, so a refusal from any of them keeps the loop running.
 */
#include "app/exit_request.hpp"

#include "support/main_thread.hpp"

namespace velta::app {

ExitRequests::ExitRequests(const FamilyHooks& hooks, host::Host& host)
    : m_hooks(hooks), m_host(host) {}

void ExitRequests::add_listener(Listener listener) {
    VELTA_ASSERT_MAIN_THREAD();
    m_listeners.push_back(std::move(listener));
}

void ExitRequests::raise() {
    VELTA_ASSERT_MAIN_THREAD();
    bridge::ExitRequest request;
    m_hooks.exit_requested(request);
    for (const auto& listener : m_listeners) {
        listener(request);
    }
    if (!request.prevented()) {
        m_host.exit(0);
    }
}

} // namespace velta::app
