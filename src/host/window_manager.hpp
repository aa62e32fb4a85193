#pragma once

// Host-neutral window logic: the window store, window creation from the settings, and the
// close -> destroyed -> empty-store path. Main thread only (checked in builds without NDEBUG),
// except labels() and empty(), which take the store's lock and may be called on any thread.

#include "config/settings.hpp"
#include "host/host.hpp"
#include "support/error.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velta::host {

// Translates a settings entry into the description a host creates a window from.
WindowSpec window_spec_from(const config::WindowSettings& settings);

class WindowManager {
public:
    // Whether a page holds the close request of the window (it listens for it and decides).
    using CloseHold = std::function<bool(const std::string& label)>;
    using EventListener = std::function<void(const WindowEvent& event)>;
    // Called when the last window has left the store.
    using EmptyHandler = std::function<void()>;

    explicit WindowManager(Host& host);

    // Creates the native window and puts it in the store; listeners then receive `created`.
    Result<Window*> create(const config::WindowSettings& settings);

    // Feeds a host-reported event through the manager: close requests are decided here,
    // destroyed windows leave the store. Listeners receive every event.
    void handle(const WindowEvent& event);

    // A close request from inside the shell (menu item, command): same path as the user's.
    void request_close(const std::string& label);

    void set_close_hold(CloseHold hold) { m_close_hold = std::move(hold); }
    void set_empty_handler(EmptyHandler handler) { m_on_empty = std::move(handler); }
    void add_listener(EventListener listener) { m_listeners.push_back(std::move(listener)); }

    // The labels in the store, sorted. Any thread.
    [[nodiscard]] std::vector<std::string> labels() const;
    // The native window under `label`, or null. Main thread (the pointer is main-thread data).
    [[nodiscard]] Window* find(const std::string& label) const;
    [[nodiscard]] bool empty() const;

private:
    void emit(const WindowEvent& event);

    Host& m_host;
    mutable std::mutex m_mutex;
    std::map<std::string, Window*> m_store;
    CloseHold m_close_hold;
    EmptyHandler m_on_empty;
    std::vector<EventListener> m_listeners;
};

} // namespace velta::host
