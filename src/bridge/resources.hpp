#pragma once

// Objects the shell holds for pages (images, menus, menu items) under random ids, in three
// kinds of table: the application's, each window's and each web view's. Each table takes its
// lock for one lookup or one change only. Any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velta::bridge {

using ResourceId = std::uint32_t;

class Resource {
public:
    virtual ~Resource() = default;
    // Releases what the resource holds; called once when it leaves its table.
    virtual void close() {}
};

class ResourceTable {
public:
    // Stores `resource` under a fresh random id.
    ResourceId add(std::shared_ptr<Resource> resource);
    [[nodiscard]] std::shared_ptr<Resource> get(ResourceId id) const;
    // Removes and closes the resource; false when the id is not in this table.
    bool close(ResourceId id);
    // Removes and closes every resource, in the order they were added.
    void clear();
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
    std::map<std::uint64_t, ResourceId> m_order; // insertion sequence -> id
    std::uint64_t m_sequence = 0;
};

class ResourceTables {
public:
    ResourceTable& app() { return m_app; }
    // The table of a window or a web view, created on first use.
    ResourceTable& window(const std::string& label);
    ResourceTable& webview(const std::string& label);

    // At exit: the application's table, then each window's, then each web view's.
    void release_all();

private:
    std::mutex m_mutex;
    ResourceTable m_app;
    std::map<std::string, std::unique_ptr<ResourceTable>> m_windows;
    std::map<std::string, std::unique_ptr<ResourceTable>> m_webviews;
};

} // namespace velta::bridge
