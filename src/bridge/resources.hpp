#pragma once

// Objects the shell holds for pages (images, menus, menu items) under random ids, in three
// kinds of table: the application's, each window's and each web view's. Each table takes its
// lock for one lookup or one change only. Any thread.

#include "support/error.hpp"

#include <cstdint>
#include <functional>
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

// Draws one candidate id. The default reads the operating system's random source; tests give
// a fixed sequence to reach the collision path.
using ResourceIdSource = std::function<Result<ResourceId>()>;

// 4 bytes from getentropy(3); fails with the system's description when the source does.
Result<ResourceId> system_resource_id();

class ResourceTable {
public:
    explicit ResourceTable(ResourceIdSource ids = system_resource_id) : m_ids(std::move(ids)) {}

    // Stores `resource` under a fresh random id, drawing again while the table holds the one
    // drawn. Fails, leaving the table as it was, when the random source fails.
    Result<ResourceId> try_add(std::shared_ptr<Resource> resource);
    // As try_add, for callers with no way to answer a failure: the process aborts instead.
    ResourceId add(std::shared_ptr<Resource> resource);
    [[nodiscard]] std::shared_ptr<Resource> get(ResourceId id) const;
    // Removes and closes the resource; false when the id is not in this table.
    bool close(ResourceId id);
    // Removes and closes every resource, in the order they were added.
    void clear();
    [[nodiscard]] std::size_t size() const;

private:
    ResourceIdSource m_ids;
    mutable std::mutex m_mutex;
    std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
    std::map<std::uint64_t, ResourceId> m_order; // insertion sequence -> id
    std::uint64_t m_sequence = 0;
};

class ResourceTables {
public:
    explicit ResourceTables(ResourceIdSource ids = system_resource_id)
        : m_ids(std::move(ids)), m_app(m_ids) {}

    ResourceTable& app() { return m_app; }
    // The table of a window or a web view, created on first use.
    ResourceTable& window(const std::string& label);
    ResourceTable& webview(const std::string& label);
    // The table if it exists, without creating it; null otherwise.
    [[nodiscard]] ResourceTable* find_window(const std::string& label);
    [[nodiscard]] ResourceTable* find_webview(const std::string& label);

    // Closes `id` in the first table that holds it: the web view's, then its window's (skipped
    // when `window_label` is empty), then the application's. Each table is locked on its own,
    // never two at once. False, with every table unchanged, when none holds it.
    bool close(ResourceId id, const std::string& webview_label, const std::string& window_label);

    // At exit: the application's table, then each window's, then each web view's.
    void release_all();

private:
    ResourceIdSource m_ids;
    std::mutex m_mutex;
    ResourceTable m_app;
    std::map<std::string, std::unique_ptr<ResourceTable>> m_windows;
    std::map<std::string, std::unique_ptr<ResourceTable>> m_webviews;
};

} // namespace velta::bridge
