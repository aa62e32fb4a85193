#pragma once

// The menu model of the `menu` family: the nodes a page's menus, submenus and items are held
// as, how they are linked, the checks that keep the tree finite and shallow, and the
// conversions to and from the host's menu model. Main thread only.

#include "bridge/resources.hpp"
#include "host/menu.hpp"
#include "support/error.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::commands {

// How deep submenus may nest (a menu with a submenu in it is two levels).
inline constexpr std::size_t menu_nesting_limit = 32;

enum class MenuKind { menu, submenu, plain, check, icon, predefined };

// The kind's name on the wire: "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string_view menu_kind_name(MenuKind kind);

// A menu, submenu or item held for a page. An item may be an entry of several menus at once,
// and is the same item in each. Main thread only.
struct MenuNode final : bridge::Resource {
    explicit MenuNode(MenuKind node_kind) : kind(node_kind) {}

    const MenuKind kind;
    std::string id;
    std::string text; // as shown: mnemonic markers taken out
    bool enabled = true;
    bool checked = false;
    std::optional<host::KeyChord> accelerator;
    std::optional<host::MenuIcon> icon;
    std::optional<host::MenuRole> role;
    std::optional<host::AboutMetadata> about;
    // Menus and submenus: their entries, in order.
    std::vector<std::shared_ptr<MenuNode>> entries;
    // The menus this node is an entry of (once for each time it is).
    std::vector<std::weak_ptr<MenuNode>> parents;
};

// The menu model the host draws for `menu` (a menu or submenu node).
host::Menu menu_model(const MenuNode& menu);
// The node tree for a menu model (the standard menu).
std::shared_ptr<MenuNode> menu_from_model(const host::Menu& menu);

namespace detail {

using NodePtr = std::shared_ptr<MenuNode>;

inline constexpr std::string_view unexpected_kind_text = "unexpected menu item kind";

bool is_menu_kind(MenuKind kind);
// The kind a wire name stands for; nullopt for an unknown name.
std::optional<MenuKind> kind_from_name(std::string_view name);

// Whether `child` may become an entry of `menu`: no menu inside itself, no nesting past the
// limit (the model is drawn and searched recursively).
Result<void> check_entry(const MenuNode& menu, const MenuNode& child);
// Puts `child` at `at` among the entries of `menu`.
void link(const NodePtr& menu, const NodePtr& child, std::size_t at);
// Takes the entry at `at` out of `menu`.
void unlink(const NodePtr& menu, std::size_t at);
// The first node with `id` under `root`, in menu order (each entry, then its entries).
NodePtr find_node(const NodePtr& root, std::string_view id);
// The host's model of one entry and everything under it.
host::MenuEntry entry_model(const MenuNode& node);

} // namespace detail

} // namespace velta::commands
