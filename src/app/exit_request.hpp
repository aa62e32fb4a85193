#pragma once

// The exit request, raised when the last window has left the store: the families, then the
// listeners (the application's callback), may refuse it; unrefused, it ends the loop with
// status 0. Quitting (Shell::quit) ends the loop without one. Main thread.

#include "app/family_hooks.hpp"
#include "bridge/family.hpp"
#include "host/host.hpp"

#include <functional>
#include <vector>

namespace velta::app {

class ExitRequests {
public:
    using Listener = std::function<void(bridge::ExitRequest& request)>;

    ExitRequests(const FamilyHooks& hooks, host::Host& host);

    // Listeners are asked in the order they were added, after every family; all are asked even
    // after a refusal.
    void add_listener(Listener listener);
    // Asks the families and the listeners, then ends the loop unless one refused.
    void raise();

private:
    const FamilyHooks& m_hooks;
    host::Host& m_host;
    std::vector<Listener> m_listeners;
};

} // namespace velta::app
