/*
 * Registers the `menu` commands in a table and keeps the state behind them: the installed menus
 * and the channels that hear choices. A choice arrives as an item id; `activate` finds the node
 * with that id under the menu's root and sends the id on the channel recorded for it. The nodes
 * are the truth about a menu, so after a change the application menu is installed again from a
 * fresh model of them. Nodes have no lock, while the channel map is reached under its own mutex.
 */
#include "commands/menu_family.hpp"

#include <array>

namespace velta::commands {

using bridge::BridgeAnswer;
using bridge::Invocation;
using bridge::RunMode;
using detail::NodePtr;

MenuFamily::MenuFamily(bridge::ShellServices& shell) : m_shell(shell) {
    struct Entry {
        std::string_view name;
        RunMode mode;
        BridgeAnswer (MenuFamily::*run)(Invocation&);
    };
    // Menus and items are read and changed on the main thread: the commands that wait (for a
    // context menu to close, for the main thread's reply) run on the task pool.
    const auto commands = std::to_array<Entry>({
        {"new", RunMode::immediate, &MenuFamily::new_node},
        {"create_default", RunMode::immediate, &MenuFamily::create_default},
        {"append", RunMode::immediate, &MenuFamily::append},
        {"prepend", RunMode::immediate, &MenuFamily::prepend},
        {"insert", RunMode::immediate, &MenuFamily::insert},
        {"remove", RunMode::immediate, &MenuFamily::remove},
        {"remove_at", RunMode::immediate, &MenuFamily::remove_at},
        {"items", RunMode::immediate, &MenuFamily::items},
        {"get", RunMode::immediate, &MenuFamily::get},
        {"popup", RunMode::task, &MenuFamily::popup},
        {"set_as_app_menu", RunMode::task, &MenuFamily::set_as_app_menu},
        {"set_as_window_menu", RunMode::task, &MenuFamily::set_as_window_menu},
        {"set_as_windows_menu_for_nsapp", RunMode::immediate,
         &MenuFamily::set_as_windows_menu_for_nsapp},
        {"set_as_help_menu_for_nsapp", RunMode::immediate, &MenuFamily::set_as_help_menu_for_nsapp},
        {"text", RunMode::immediate, &MenuFamily::text},
        {"set_text", RunMode::immediate, &MenuFamily::set_text},
        {"is_enabled", RunMode::immediate, &MenuFamily::is_enabled},
        {"set_enabled", RunMode::immediate, &MenuFamily::set_enabled},
        {"set_accelerator", RunMode::immediate, &MenuFamily::set_accelerator},
        {"is_checked", RunMode::immediate, &MenuFamily::is_checked},
        {"set_checked", RunMode::immediate, &MenuFamily::set_checked},
        {"set_icon", RunMode::immediate, &MenuFamily::set_icon},
    });
    // `run` is captured by value because the table is local and gone when a command is called.
    // `this` is captured as well, so the family has to stay at one address.
    for (const auto& [name, mode, run] : commands) {
        m_commands.add(std::string(name), mode,
                       [this, run](Invocation& call) { return (this->*run)(call); });
    }
}

MenuFamily::~MenuFamily() = default;

Result<void> MenuFamily::initialise(bridge::ShellServices& shell) {
    // A shell without a standard menu is no failure. The nodes are not put in `m_app_menu`, so
    // `refresh_app_menu` does nothing on their account.
    if (auto model = shell.app_menu_model()) {
        m_standard_menu = menu_from_model(*model);
        register_system_menus(m_standard_menu);
    }
    return {};
}

void MenuFamily::on_exit() {
    close_popups();
    // Declared outside the locked block, so the map lets go of its channels only after the mutex
    // is released.
    std::map<std::string, std::shared_ptr<bridge::Channel>, std::less<>> handlers;
    {
        std::lock_guard lock(m_handlers_mutex);
        handlers.swap(m_handlers);
    }
}

bridge::ResourceTable& MenuFamily::table_of(const Invocation& call) {
    return m_shell.resources().webview(call.webview_label());
}

void MenuFamily::record_all(const Invocation& call,
                            const std::vector<std::pair<std::string, std::uint32_t>>& handlers) {
    // When two items of one call share an id, the later channel replaces the earlier.
    for (const auto& [id, channel] : handlers) {
        record_handler(id, std::make_shared<bridge::Channel>(channel, call));
    }
}

void MenuFamily::record_handler(const std::string& id, std::shared_ptr<bridge::Channel> channel) {
    // Declared before the lock and so destroyed after it: a replaced channel is let go with the
    // mutex already free.
    std::shared_ptr<bridge::Channel> replaced;
    std::lock_guard lock(m_handlers_mutex);
    auto& slot = m_handlers[id];
    replaced = std::exchange(slot, std::move(channel));
}

void MenuFamily::activate(const std::shared_ptr<MenuNode>& root, const std::string& id,
                          bool perform_predefined) {
    NodePtr node = detail::find_node(root, id);
    // An id that is no longer in the menu, a disabled item and a menu or submenu are all ignored
    // without an answer.
    if (!node || !node->enabled || detail::is_menu_kind(node->kind)) {
        return;
    }
    if (node->kind == MenuKind::predefined) {
        if (perform_predefined) {
            m_shell.perform_predefined(detail::entry_model(*node));
        }
        return;
    }
    // The mark changes before the id is sent, so the node already holds the new state when the
    // page hears of the choice.
    if (node->kind == MenuKind::check) {
        node->checked = !node->checked;
        refresh_app_menu();
    }
    // The copy keeps the channel alive while it sends, even if its record is replaced meanwhile,
    // and lets the send run without the mutex.
    std::shared_ptr<bridge::Channel> channel;
    {
        std::lock_guard lock(m_handlers_mutex);
        if (auto it = m_handlers.find(node->id); it != m_handlers.end()) {
            channel = it->second;
        }
    }
    if (channel) {
        channel->send_json(node->id);
    }
}

void MenuFamily::install_app_menu(std::shared_ptr<MenuNode> menu) {
    // Set first, because `refresh_app_menu` draws from this member.
    m_app_menu = std::move(menu);
    refresh_app_menu();
    register_system_menus(m_app_menu);
}

void MenuFamily::register_system_menus(const std::shared_ptr<MenuNode>& menu) {
    // The window and help menus are registered by id.
    for (auto [id, slot] : {std::pair{host::window_menu_id, &m_window_menu},
                            std::pair{host::help_menu_id, &m_help_menu}}) {
        NodePtr found = detail::find_node(menu, id);
        // A menu without such a submenu leaves the earlier registration in place.
        if (found && found->kind == MenuKind::submenu) {
            *slot = std::move(found);
        }
    }
}

void MenuFamily::refresh_app_menu() {
    if (!m_app_menu) {
        return;
    }
    // The callback looks the id up in the menu installed when the choice comes, not in the one
    // installed when the callback was made.
    m_shell.install_app_menu(menu_model(*m_app_menu), [this](const std::string& id) {
        if (m_app_menu) {
            // Predefined items were performed by the application menu itself.
            activate(m_app_menu, id, false);
        }
    });
}

std::unique_ptr<bridge::CommandFamily> make_menu_family(bridge::ShellServices& shell) {
    return std::make_unique<MenuFamily>(shell);
}

} // namespace velta::commands
