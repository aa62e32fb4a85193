#include "bridge/resources.hpp"

#include "support/random.hpp"

namespace velta::bridge {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    ResourceId id = random_u32();
    while (m_resources.contains(id)) {
        id = random_u32();
    }
    m_resources.emplace(id, std::move(resource));
    m_order.emplace(m_sequence++, id);
    return id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_resources.find(id);
    return it == m_resources.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> resource;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_resources.find(id);
        if (it == m_resources.end()) {
            return false;
        }
        resource = std::move(it->second);
        m_resources.erase(it);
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
        slot = std::make_unique<ResourceTable>();
    }
    return *slot;
}

ResourceTable& ResourceTables::webview(const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto& slot = m_webviews[label];
    if (!slot) {
        slot = std::make_unique<ResourceTable>();
    }
    return *slot;
}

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
