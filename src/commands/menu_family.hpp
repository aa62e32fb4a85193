#pragma once

// The `menu` family: menus, submenus and items that a page builds from JSON descriptions and
// holds in its web view's resource table, shown as context menus or installed as the
// application menu; choosing one of the page's items is sent on the channel recorded under the
// item's id. The commands, their answers and failure texts are listed in README.md.
//
// Menus and items are changed and read on the main thread only: the commands that run on the
// task pool hand their work to it. The channel record is the one piece other threads may touch,
// behind its own lock.

#include "bridge/channel.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/services.hpp"
#include "host/menu.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::commands {

inline constexpr std::string_view menu_family_name = "menu";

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

class MenuFamily final : public bridge::TableFamily {
public:
    // `shell` must outlive the family.
    explicit MenuFamily(bridge::ShellServices& shell);
    ~MenuFamily() override;
    MenuFamily(const MenuFamily&) = delete;
    MenuFamily& operator=(const MenuFamily&) = delete;

    [[nodiscard]] std::string_view name() const override { return menu_family_name; }
    // Open context menus answer their calls (null); recorded channels are let go.
    void on_exit() override;

    // What the menu registrations hold (main thread): the menu the page installed as the
    // application menu, and the submenus registered as the window and help menus.
    [[nodiscard]] std::shared_ptr<const MenuNode> app_menu() const { return m_app_menu; }
    [[nodiscard]] std::shared_ptr<const MenuNode> window_menu() const { return m_window_menu; }
    [[nodiscard]] std::shared_ptr<const MenuNode> help_menu() const { return m_help_menu; }

    struct PendingPopup;

private:
    void add_commands();
    // Records `channel` under `id`, replacing the record before. Any thread.
    void record_handler(const std::string& id, std::shared_ptr<bridge::Channel> channel);
    // The user chose the item `id` of `root` (the first in menu order with that id).
    void activate(const std::shared_ptr<MenuNode>& root, const std::string& id,
                  bool perform_predefined);
    // Installs `menu` as the application menu and registers its window and help submenus.
    void install_app_menu(std::shared_ptr<MenuNode> menu);
    // Draws the page's application menu again after one of its entries changed.
    void refresh_app_menu();

    bridge::ShellServices& m_shell;
    mutable std::mutex m_handlers_mutex;
    std::map<std::string, std::shared_ptr<bridge::Channel>, std::less<>> m_handlers;
    std::shared_ptr<MenuNode> m_app_menu;
    std::shared_ptr<MenuNode> m_window_menu;
    std::shared_ptr<MenuNode> m_help_menu;
    std::map<std::string, std::shared_ptr<MenuNode>> m_window_menus; // by window label
    std::vector<std::shared_ptr<PendingPopup>> m_popups;
};

std::unique_ptr<bridge::CommandFamily> make_menu_family(bridge::ShellServices& shell);

} // namespace velta::commands
