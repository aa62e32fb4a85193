/*
 * Decides whether this start runs or gives way to one already running for the same store. `claim`
 * tries the lock in the store's folder first, and only its outcome picks the path. A held lock
 * leads to `hand_over`, which calls the other process over the session bus, while a lock won here
 * is moved into a service that `listen` tries to put on the bus. Both sides derive the bus name
 * and object path from the same inputs, so they meet without exchanging anything else.
 */
#include "host/gtk/gtk_instance.hpp"

#include "host/gtk/gtk_internal.hpp"
#include "host/launcher.hpp"
#include "support/log.hpp"

#include <chrono>
#include <thread>
#include <utility>

namespace velta::host::gtk::detail {

namespace {

constexpr const char* present_action = "present";

// The object path GApplication exports its actions at for `bus_name`.
std::string object_path_of(const std::string& bus_name) {
    // Object paths allow no dots or hyphens, so "org.demo-app.StoreAb" becomes
    // "/org/demo_app/StoreAb". The result must match GApplication's own mapping, or the call in
    // `hand_over` finds no object.
    std::string path = "/" + bus_name;
    for (char& c : path) {
        if (c == '.') {
            c = '/';
        } else if (c == '-') {
            c = '_';
        }
    }
    return path;
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    GError* error = nullptr;
    // Blocks for at most 2 seconds. A failed call counts as "no owner", so the caller simply asks
    // again.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// Asks the process that owns `bus_name` to present its window. The first process takes its
// name just after its lock, so a start that comes in between waits a moment for it.
bool hand_over(const std::string& bus_name, const std::string& token) {
    if (bus_name.empty() || !session_bus_configured()) {
        return false;
    }
    GError* error = nullptr;
    const GObjectPtr<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)};
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    bool owned = name_has_owner(bus.get(), bus_name);
    // Up to 20 pauses of 100 ms, about 2 seconds on top of the calls themselves, all spent
    // blocking the calling thread. A name that already has an owner costs no pause.
    for (int attempt = 0; !owned && attempt < 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        owned = name_has_owner(bus.get(), bus_name);
    }
    if (!owned) {
        return false;
    }
    // GApplication's action interface: Activate(name, [parameter], platform data).
    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    // The action is declared with a string parameter, so a string goes in even when the token is
    // empty; only the platform data leaves an empty token out.
    g_variant_builder_add(&parameter, "v", g_variant_new_string(token.c_str()));
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
    if (!token.empty()) {
        g_variant_builder_add(&platform, "{sv}", "activation-token",
                              g_variant_new_string(token.c_str()));
    }
    // `g_variant_new` consumes both builders, and the call takes the floating tuple, so only the
    // reply is left to release.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), bus_name.c_str(), object_path_of(bus_name).c_str(), "org.gtk.Actions",
        "Activate", g_variant_new("(sava{sv})", present_action, &parameter, &platform), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        debug_log(std::string("could not reach the running VELTA: ") + error->message);
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

} // namespace

bool session_bus_configured() {
    // GLib would start a bus of its own (through dbus-launch) when none is configured; a start
    // that finds none looks no further.
    return !session_bus_address().empty();
}

std::string instance_bus_name(const std::string& application_id, const std::string& store_folder) {
    const GCharPtr digest{
        g_compute_checksum_for_string(G_CHECKSUM_SHA256, store_folder.c_str(), -1)};
    // Takes the first 16 of the digest's 64 hex digits. The letters of "Store" come first because
    // a bus name element may not begin with a digit, which a digest can.
    std::string name = application_id + ".Store" + std::string(digest.get(), 16);
    // An empty name makes `hand_over` give up and `claim` skip listening; the lock works
    // regardless.
    return g_application_id_is_valid(name.c_str()) != FALSE ? name : std::string();
}

InstanceService::Claim InstanceService::claim(const InstanceRequest& request,
                                              const std::string& token, Present present) {
    const std::string folder = store_data_folder(request.data_store_identifier);
    const std::string bus_name = instance_bus_name(request.application_id, folder);
    const GCharPtr lock_path{g_build_filename(folder.c_str(), "instance.lock", nullptr)};
    InstanceLock lock(lock_path.get());
    switch (lock.state()) {
    case InstanceLock::State::held_elsewhere:
        return {hand_over(bus_name, token) ? InstanceClaim::handed_over
                                           : InstanceClaim::running_elsewhere,
                nullptr};
    case InstanceLock::State::unavailable:
        // Nothing can tell whether another start runs: this one goes on, as it did before
        // there was a lock.
        debug_log("cannot lock " + std::string(lock_path.get()) + ": " + lock.error());
        // No service comes back here, so this process neither holds the lock nor answers later
        // starts.
        return {InstanceClaim::first, nullptr};
    case InstanceLock::State::held_here:
        break;
    }
    std::unique_ptr<InstanceService> service(
        new InstanceService(std::move(lock), std::move(present)));
    // The result of `listen` is not needed: the lock is already won, so this process is the first
    // even if nobody can reach it.
    if (!bus_name.empty() && session_bus_configured()) {
        service->listen(bus_name);
    }
    return {InstanceClaim::first, std::move(service)};
}

InstanceService::InstanceService(InstanceLock lock, Present present)
    : m_lock(std::move(lock)), m_present(std::move(present)) {}

InstanceService::~InstanceService() {
    if (m_application) {
        g_signal_handlers_disconnect_by_data(m_application.get(), this);
    }
}

bool InstanceService::listen(const std::string& bus_name) {
    m_application.reset(g_application_new(bus_name.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    // The action is added before registration, so it is in place by the time the name can be
    // found. The application keeps its own reference, hence the unref.
    GSimpleAction* action = g_simple_action_new(present_action, G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate", G_CALLBACK(&InstanceService::on_present), this);
    g_action_map_add_action(G_ACTION_MAP(m_application.get()), G_ACTION(action));
    g_object_unref(action);
    g_signal_connect(m_application.get(), "activate", G_CALLBACK(&InstanceService::on_activate),
                     this);
    GError* error = nullptr;
    if (g_application_register(m_application.get(), nullptr, &error) == FALSE) {
        debug_log(std::string("later starts cannot reach this one: ") + error->message);
        g_clear_error(&error);
        m_application.reset();
        return false;
    }
    // Registration also succeeds when the name belongs to another process, so success alone does
    // not prove ownership.
    if (g_application_get_is_remote(m_application.get()) != FALSE) {
        // Another process owns the name without holding this store's lock: it answers nothing
        // for this process.
        m_application.reset();
        return false;
    }
    return true;
}

void InstanceService::on_present(GSimpleAction* /*action*/, GVariant* parameter, gpointer self) {
    guarded([&] {
        const char* token = parameter != nullptr ? g_variant_get_string(parameter, nullptr) : "";
        // The string belongs to `parameter`; the conversion to `std::string` copies it for the
        // length of the call.
        static_cast<InstanceService*>(self)->m_present(token);
    });
}

// A plain activation carries no token, so the window is presented with an empty one.
void InstanceService::on_activate(GApplication* /*application*/, gpointer self) {
    guarded([&] { static_cast<InstanceService*>(self)->m_present(""); });
}

} // namespace velta::host::gtk::detail
