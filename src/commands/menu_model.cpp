/*
 * Keeps the graph of menu nodes held for pages and converts it to and from the host's menu model.
 * Each edge is stored at both ends: a menu owns its entries, and a child holds weak references
 * back to its menus, so link and unlink must change both together. Neither tests the edge, so
 * check_entry has to approve it first; the recursive walks here end because no node lies under
 * itself. Going to the host, nodes are copied into plain entries; coming back, each entry becomes
 * a fresh node.
 */
#include "commands/menu_model.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace velta::commands {

namespace {

using detail::is_menu_kind;
using detail::link;
using detail::NodePtr;

// Read in both directions, by kind and by wire name. A kind without a row would get an empty name
// and could not be found by kind_from_name.
constexpr auto kind_names = std::to_array<std::pair<MenuKind, std::string_view>>({
    {MenuKind::menu, "Menu"},
    {MenuKind::plain, "MenuItem"},
    {MenuKind::predefined, "Predefined"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
});

// ---- Nesting -------------------------------------------------------------------------------

// Levels of menus from `node` down (a menu with a submenu in it has 2; an item has 0).
std::size_t height(const MenuNode& node, // NOLINT(misc-no-recursion): bounded by the limit
                   std::unordered_map<const MenuNode*, std::size_t>& seen) {
    if (!is_menu_kind(node.kind)) {
        return 0;
    }
    // A node may be an entry of several menus, so each result is remembered. Without this, a chain
    // of 30 menus that each hold the next one twice would be walked along 2^29 paths.
    if (auto it = seen.find(&node); it != seen.end()) {
        return it->second;
    }
    std::size_t below = 0;
    for (const auto& entry : node.entries) {
        below = std::max(below, height(*entry, seen));
    }
    // Items count 0 and an empty menu 1, so a menu whose submenu holds only items gives 0, then 1,
    // then 2.
    seen[&node] = below + 1;
    return below + 1;
}

// Levels of menus from `node` up (a top menu has 1).
std::size_t depth(const MenuNode& node, // NOLINT(misc-no-recursion): bounded by the limit
                  std::unordered_map<const MenuNode*, std::size_t>& seen) {
    if (auto it = seen.find(&node); it != seen.end()) {
        return it->second;
    }
    std::size_t above = 0;
    for (const auto& parent : node.parents) {
        // A destroyed menu does not remove itself from its children's parents, so expired
        // references are expected here and skipped. With several living parents the longest way up
        // counts.
        if (auto held = parent.lock()) {
            above = std::max(above, depth(*held, seen));
        }
    }
    seen[&node] = above + 1;
    return above + 1;
}

// Whether `target` is `node` or lies anywhere under it.
bool contains(const MenuNode& node, const MenuNode& target) {
    std::vector<const MenuNode*> stack{&node};
    std::unordered_map<const MenuNode*, bool> visited;
    while (!stack.empty()) {
        const MenuNode* next = stack.back();
        stack.pop_back();
        // Nodes are compared by address, not by id, since ids may repeat. The start node is tested
        // too, so a menu contains itself.
        if (next == &target) {
            return true;
        }
        if (visited.emplace(next, true).second) {
            for (const auto& entry : next->entries) {
                stack.push_back(entry.get());
            }
        }
    }
    return false;
}

NodePtr node_from_entry(const host::MenuEntry& entry) { // NOLINT(misc-no-recursion)
    // Stays as it is for predefined entries, whose case below only breaks.
    MenuKind kind = MenuKind::predefined;
    switch (entry.kind) {
    case host::MenuEntry::Kind::submenu:
        kind = MenuKind::submenu;
        break;
    case host::MenuEntry::Kind::plain:
        kind = MenuKind::plain;
        break;
    case host::MenuEntry::Kind::check:
        kind = MenuKind::check;
        break;
    case host::MenuEntry::Kind::icon:
        kind = MenuKind::icon;
        break;
    case host::MenuEntry::Kind::predefined:
        break;
    }
    auto node = std::make_shared<MenuNode>(kind);
    node->id = entry.id;
    node->text = entry.text;
    node->enabled = entry.enabled;
    node->checked = entry.checked;
    node->accelerator = entry.accelerator;
    node->icon = entry.icon;
    node->role = entry.role;
    node->about = entry.about;
    for (const auto& child : entry.entries) {
        // Linking at the current size appends, which keeps the model's order. No check_entry is
        // needed against loops: every node is new and the source entries form a tree.
        link(node, node_from_entry(child), node->entries.size());
    }
    return node;
}

} // namespace

std::string_view menu_kind_name(MenuKind kind) {
    for (const auto& [candidate, name] : kind_names) {
        if (candidate == kind) {
            return name;
        }
    }
    return "";
}

// The result is a snapshot: linking or unlinking nodes afterwards does not change it. Of the top
// node only the id and the entries are carried over.
host::Menu menu_model(const MenuNode& menu) {
    host::Menu out;
    out.id = menu.id;
    for (const auto& entry : menu.entries) {
        out.entries.push_back(detail::entry_model(*entry));
    }
    return out;
}

std::shared_ptr<MenuNode> menu_from_model(const host::Menu& menu) {
    auto node = std::make_shared<MenuNode>(MenuKind::menu);
    node->id = menu.id;
    for (const auto& entry : menu.entries) {
        detail::link(node, node_from_entry(entry), node->entries.size());
    }
    return node;
}

namespace detail {

bool is_menu_kind(MenuKind kind) {
    return kind == MenuKind::menu || kind == MenuKind::submenu;
}

// The match is exact, including case: "MenuItem" gives plain, "menuitem" gives nullopt.
std::optional<MenuKind> kind_from_name(std::string_view name) {
    for (const auto& [kind, text] : kind_names) {
        if (text == name) {
            return kind;
        }
    }
    return std::nullopt;
}

Result<void> check_entry(const MenuNode& menu, const MenuNode& child) {
    if (child.kind == MenuKind::menu) {
        return fail(std::string(unexpected_kind_text));
    }
    // Also refuses adding a menu to itself. Once linked, such a loop would send height and
    // entry_model round without end.
    if (contains(child, menu)) {
        return fail("menu error: a submenu cannot be an entry of itself");
    }
    std::unordered_map<const MenuNode*, std::size_t> below;
    std::unordered_map<const MenuNode*, std::size_t> above;
    // Adding the edge joins the longest way down from the child to the longest way up from the
    // menu. A submenu of height 2 fits in a menu at depth 30 (32 levels) but not at depth 31 (33).
    // Items have height 0, so they add no level.
    if (height(child, below) + depth(menu, above) > menu_nesting_limit) {
        return fail("menu error: submenus may nest at most " + std::to_string(menu_nesting_limit) +
                    " levels deep");
    }
    return {};
}

// The caller keeps `at` between 0 and the number of entries; that number itself appends. Linking
// the same child twice is allowed and records the menu twice among its parents.
void link(const NodePtr& menu, const NodePtr& child, std::size_t at) {
    menu->entries.insert(menu->entries.begin() + static_cast<std::ptrdiff_t>(at), child);
    child->parents.push_back(menu);
}

void unlink(const NodePtr& menu, std::size_t at) {
    // This copy keeps the child alive through the erase, which may drop the last other owner,
    // because its parents are still edited below.
    NodePtr child = menu->entries[at];
    menu->entries.erase(menu->entries.begin() + static_cast<std::ptrdiff_t>(at));
    // Removes one back reference only: a child entered twice in this menu must keep the one for
    // its other entry.
    auto it = std::ranges::find_if(child->parents,
                                   [&](const auto& parent) { return parent.lock() == menu; });
    if (it != child->parents.end()) {
        child->parents.erase(it);
    }
}

// The first node with `id` under `root`, in menu order (each entry, then its entries).
NodePtr find_node(const NodePtr& root, std::string_view id) {
    // Pushed in reverse so that the first entry is on top. For entries A (holding A1) and B the
    // order tested is A, A1, B. The root's own id is never compared, and among equal ids the first
    // in that order wins.
    std::vector<NodePtr> stack(root->entries.rbegin(), root->entries.rend());
    while (!stack.empty()) {
        NodePtr next = std::move(stack.back());
        stack.pop_back();
        if (next->id == id) {
            return next;
        }
        stack.insert(stack.end(), next->entries.rbegin(), next->entries.rend());
    }
    return nullptr;
}

host::MenuEntry entry_model(const MenuNode& node) { // NOLINT(misc-no-recursion): nesting limit
    host::MenuEntry entry;
    switch (node.kind) {
    case MenuKind::menu:
    case MenuKind::submenu:
        entry.kind = host::MenuEntry::Kind::submenu;
        break;
    case MenuKind::plain:
        entry.kind = host::MenuEntry::Kind::plain;
        break;
    case MenuKind::check:
        entry.kind = host::MenuEntry::Kind::check;
        break;
    case MenuKind::icon:
        entry.kind = host::MenuEntry::Kind::icon;
        break;
    case MenuKind::predefined:
        entry.kind = host::MenuEntry::Kind::predefined;
        break;
    }
    entry.id = node.id;
    entry.text = node.text;
    entry.enabled = node.enabled;
    entry.checked = node.checked;
    entry.accelerator = node.accelerator;
    entry.icon = node.icon;
    entry.role = node.role;
    entry.about = node.about;
    // An item shared by several menus is copied out once for each place it appears.
    for (const auto& child : node.entries) {
        entry.entries.push_back(entry_model(*child));
    }
    return entry;
}

} // namespace detail

} // namespace velta::commands
