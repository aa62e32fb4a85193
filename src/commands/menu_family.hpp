#pragma once

// The `menu` family: menus, submenus and items that a page builds from JSON descriptions and
// holds in its web view's resource table, shown as context menus or installed as the
// application menu; choosing one of the page's items is sent on the channel recorded under the
// item's id. The commands, their answers and failure texts are listed in README.md.
//
// Menus and items are changed and read on the main thread only: the commands that run on the
// task pool hand their work to it. The channel record is the one piece other threads may touch,
// behind its own lock.

#include "bridge/acl/catalogue.hpp"
#include "bridge/channel.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/services.hpp"
#include "commands/menu_model.hpp"
#include "host/menu.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velta::commands {

inline constexpr std::string_view menu_family_name = "menu";

class MenuFamily final : public bridge::TableFamily {
public:
    // `shell` must outlive the family.
    explicit MenuFamily(bridge::ShellServices& shell);
    ~MenuFamily() override;
    MenuFamily(const MenuFamily&) = delete;
    MenuFamily& operator=(const MenuFamily&) = delete;

    [[nodiscard]] std::string_view name() const override { return menu_family_name; }
    // The standard menu installed at start-up registers its window and help submenus, as a
    // page's menu does when installed.
    Result<void> initialise(bridge::ShellServices& shell) override;
    // Open context menus answer their calls (null); recorded channels are let go.
    void on_exit() override;

    // What the menu registrations hold (main thread): the menu the page installed as the
    // application menu, and the submenus registered as the window and help menus.
    [[nodiscard]] std::shared_ptr<const MenuNode> app_menu() const { return m_app_menu; }
    [[nodiscard]] std::shared_ptr<const MenuNode> window_menu() const { return m_window_menu; }
    [[nodiscard]] std::shared_ptr<const MenuNode> help_menu() const { return m_help_menu; }

    struct PendingPopup;

private:
    // The commands, one function each (a command's name is its function's, but for `new`).
    // Building and changing menus, in menu_edit_commands.cpp:
    bridge::BridgeAnswer new_node(bridge::Invocation& call);
    bridge::BridgeAnswer create_default(bridge::Invocation& call);
    bridge::BridgeAnswer append(bridge::Invocation& call);
    bridge::BridgeAnswer prepend(bridge::Invocation& call);
    bridge::BridgeAnswer insert(bridge::Invocation& call);
    bridge::BridgeAnswer remove(bridge::Invocation& call);
    bridge::BridgeAnswer remove_at(bridge::Invocation& call);
    bridge::BridgeAnswer items(bridge::Invocation& call);
    bridge::BridgeAnswer get(bridge::Invocation& call);
    bridge::BridgeAnswer text(bridge::Invocation& call);
    bridge::BridgeAnswer set_text(bridge::Invocation& call);
    bridge::BridgeAnswer is_enabled(bridge::Invocation& call);
    bridge::BridgeAnswer set_enabled(bridge::Invocation& call);
    bridge::BridgeAnswer set_accelerator(bridge::Invocation& call);
    bridge::BridgeAnswer is_checked(bridge::Invocation& call);
    bridge::BridgeAnswer set_checked(bridge::Invocation& call);
    bridge::BridgeAnswer set_icon(bridge::Invocation& call);
    // Showing and installing menus, in menu_show_commands.cpp:
    bridge::BridgeAnswer popup(bridge::Invocation& call);
    bridge::BridgeAnswer set_as_app_menu(bridge::Invocation& call);
    bridge::BridgeAnswer set_as_window_menu(bridge::Invocation& call);
    bridge::BridgeAnswer set_as_windows_menu_for_nsapp(bridge::Invocation& call);
    bridge::BridgeAnswer set_as_help_menu_for_nsapp(bridge::Invocation& call);

    // Where the items of append, prepend and insert go.
    enum class Where { end, front, at };
    bridge::BridgeAnswer add_items(bridge::Invocation& call, Where where);

    // The calling web view's resource table.
    bridge::ResourceTable& table_of(const bridge::Invocation& call);
    // Records the channels named by the items `call` built (id, page callback id), once the
    // whole call has succeeded.
    void record_all(const bridge::Invocation& call,
                    const std::vector<std::pair<std::string, std::uint32_t>>& handlers);
    // Records `channel` under `id`, replacing the record before. Any thread.
    void record_handler(const std::string& id, std::shared_ptr<bridge::Channel> channel);
    // The user chose the item `id` of `root` (the first in menu order with that id).
    void activate(const std::shared_ptr<MenuNode>& root, const std::string& id,
                  bool perform_predefined);
    // Installs `menu` as the application menu and registers its window and help submenus.
    void install_app_menu(std::shared_ptr<MenuNode> menu);
    // Registers the submenus of `menu` with the window and help menus' ids.
    void register_system_menus(const std::shared_ptr<MenuNode>& menu);
    // Draws the page's application menu again after one of its entries changed.
    void refresh_app_menu();
    // Answers every open context menu's call (null) and forgets them.
    void close_popups();

    bridge::ShellServices& m_shell;
    mutable std::mutex m_handlers_mutex;
    std::map<std::string, std::shared_ptr<bridge::Channel>, std::less<>> m_handlers;
    std::shared_ptr<MenuNode> m_app_menu;
    // The standard menu the shell installed at start-up, as nodes; given to the page by the
    // first set_as_app_menu.
    std::shared_ptr<MenuNode> m_standard_menu;
    std::shared_ptr<MenuNode> m_window_menu;
    std::shared_ptr<MenuNode> m_help_menu;
    std::map<std::string, std::shared_ptr<MenuNode>> m_window_menus; // by window label
    std::vector<std::shared_ptr<PendingPopup>> m_popups;
};

// The family's permission vocabulary, `core:menu`. Every command granted by default.
inline bridge::acl::FamilyVocabulary menu_vocabulary() {
    return bridge::acl::granted_by_default("core:menu", {"append",
                                                         "create_default",
                                                         "get",
                                                         "insert",
                                                         "is_checked",
                                                         "is_enabled",
                                                         "items",
                                                         "new",
                                                         "popup",
                                                         "prepend",
                                                         "remove",
                                                         "remove_at",
                                                         "set_accelerator",
                                                         "set_as_app_menu",
                                                         "set_as_help_menu_for_nsapp",
                                                         "set_as_window_menu",
                                                         "set_as_windows_menu_for_nsapp",
                                                         "set_checked",
                                                         "set_enabled",
                                                         "set_icon",
                                                         "set_text",
                                                         "text"});
}

std::unique_ptr<bridge::CommandFamily> make_menu_family(bridge::ShellServices& shell);

} // namespace velta::commands
