#pragma once

// One process per user and website data store. A lock on a file in the store's folder decides
// who runs; the process that holds it answers later starts on the session bus, under a name
// made of the application identifier and the store, and presents its window when one asks.
// Without a session bus the lock still decides; a later start can only say so.

#include "host/gtk/glib_ptr.hpp"
#include "host/host.hpp"
#include "host/instance_lock.hpp"

#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>

namespace velta::host::gtk::detail {

class InstanceService {
public:
    // What runs when a later start asks for the window, with the activation token (or X11
    // startup id) that start was given; empty when it had none. Main thread.
    using Present = std::function<void(const std::string& token)>;

    struct Claim {
        InstanceClaim answer = InstanceClaim::first;
        // Set for the first process: it holds the lock and listens while it lives.
        std::unique_ptr<InstanceService> service;
    };

    // Claims `request`'s store for this process, or hands the start over with `token`.
    static Claim claim(const InstanceRequest& request, const std::string& token, Present present);

    ~InstanceService();
    InstanceService(const InstanceService&) = delete;
    InstanceService& operator=(const InstanceService&) = delete;

private:
    InstanceService(InstanceLock lock, Present present);
    // Takes the bus name so later starts can reach this process; false without a session bus.
    bool listen(const std::string& bus_name);
    static void on_present(GSimpleAction* action, GVariant* parameter, gpointer self);
    static void on_activate(GApplication* application, gpointer self);

    InstanceLock m_lock;
    Present m_present;
    GObjectPtr<GApplication> m_application;
};

// The bus name later starts look for: `application_id` and a digest of the store's folder, so
// two stores (another home, another store identifier) never share one. Empty when the
// identifier cannot start a bus name.
std::string instance_bus_name(const std::string& application_id, const std::string& store_folder);

// Whether the desktop session has a bus this process can reach without starting one.
bool session_bus_configured();

} // namespace velta::host::gtk::detail
