/*
 * Keeps shared objects under 32-bit ids in tables that each guard their own state with one mutex.
 * A table records an entry twice, by id for lookup and by insertion sequence for ordered closing,
 * and both maps change under the same lock. Removal takes the pointer out under the lock and
 * closes the resource after the lock is released. The set of tables makes one per label on demand
 * and passes a close request from the narrowest table to the widest.
 */
#include "bridge/resources.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace velta::bridge {

Result<ResourceId> system_resource_id() {
    // All 32 bits are filled in place, so any value can come out, zero included; callers cannot
    // use 0 to mean "no id".
    ResourceId id = 0;
    if (getentropy(&id, sizeof id) != 0) {
        return fail("the system random source failed: " + std::generic_category().message(errno));
    }
    return id;
}

Result<ResourceId> ResourceTable::try_add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    auto id = m_ids();
    // A failed draw also ends the loop, and the check below returns its error before either map is
    // touched. If 7 is taken and the source gives 7, 7, 9, the resource lands under 9.
    while (id && m_resources.contains(*id)) {
        id = m_ids();
    }
    if (!id) {
        return id;
    }
    m_resources.emplace(*id, std::move(resource));
    // The sequence only grows, so walking this map gives the order of insertion although the ids
    // are random.
    m_order.emplace(m_sequence++, *id);
    return id;
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    auto id = try_add(std::move(resource));
    if (!id) {
        std::fprintf(stderr, "%s\n", id.error().message.c_str());
        std::abort();
    }
    return *id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_resources.find(id);
    return it == m_resources.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
    // Declared outside the locked block so that the resource outlives the lock, and its
    // destructor, if this was the last owner, also runs unlocked.
    std::shared_ptr<Resource> resource;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_resources.find(id);
        if (it == m_resources.end()) {
            return false;
        }
        resource = std::move(it->second);
        m_resources.erase(it);
        // The order map is keyed by sequence, so the id has to be searched for. A stale entry left
        // here would make clear() look up a missing id and call close on a null pointer.
        std::erase_if(m_order, [id](const auto& entry) { return entry.second == id; });
    }
    // Closed outside the lock: a resource may reach for other tables while it closes.
    resource->close();
    return true;
}

void ResourceTable::clear() {
    std::vector<std::shared_ptr<Resource>> closing;
    {
        std::lock_guard lock(m_mutex);
        closing.reserve(m_order.size());
        for (const auto& [sequence, id] : m_order) {
            closing.push_back(std::move(m_resources[id]));
        }
        m_resources.clear();
        m_order.clear();
    }
    for (const auto& resource : closing) {
        resource->close();
    }
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_resources.size();
}

ResourceTable& ResourceTables::window(const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto& slot = m_windows[label];
    if (!slot) {
        slot = std::make_unique<ResourceTable>(m_ids);
    }
    return *slot;
}

ResourceTable& ResourceTables::webview(const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto& slot = m_webviews[label];
    if (!slot) {
        slot = std::make_unique<ResourceTable>(m_ids);
    }
    return *slot;
}

ResourceTable* ResourceTables::find_window(const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

ResourceTable* ResourceTables::find_webview(const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto it = m_webviews.find(label);
    return it == m_webviews.end() ? nullptr : it->second.get();
}

bool ResourceTables::close(ResourceId id, const std::string& webview_label,
                           const std::string& window_label) {
    // Tables are never removed once made, so the pointers stay valid after the map lock is
    // released; each close then takes only its own table's lock.
    if (ResourceTable* table = find_webview(webview_label); table != nullptr && table->close(id)) {
        return true;
    }
    if (!window_label.empty()) {
        if (ResourceTable* table = find_window(window_label);
            table != nullptr && table->close(id)) {
            return true;
        }
    }
    return m_app.close(id);
}

// Pointers are gathered under the map lock and the tables cleared after it, so a resource that
// looks up a table while closing does not wait on a mutex its own thread holds.
void ResourceTables::release_all() {
    m_app.clear();
    std::vector<ResourceTable*> windows;
    std::vector<ResourceTable*> webviews;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [label, table] : m_windows) {
            windows.push_back(table.get());
        }
        for (auto& [label, table] : m_webviews) {
            webviews.push_back(table.get());
        }
    }
    for (ResourceTable* table : windows) {
        table->clear();
    }
    for (ResourceTable* table : webviews) {
        table->clear();
    }
}

} // namespace velta::bridge
