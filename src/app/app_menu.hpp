#pragma once

// The application menu as the shell runs it: the installed menu model, the actions of its
// predefined items, and its shortcuts for the keys the page did not take. Main thread.

#include "host/host.hpp"
#include "host/menu.hpp"
#include "host/window_manager.hpp"

#include <functional>
#include <optional>
#include <string>

namespace velta::app {

class AppMenu {
public:
    // `quit` ends the application at once (no close request).
    AppMenu(host::Host& host, host::WindowManager& windows, std::function<void()> quit);

    // Makes `menu` the application's menu; the host draws it and reports choices here. The
    // page's items (any entry that is not predefined), chosen or reached by their shortcut, are
    // reported to `on_item` by id.
    void install(host::Menu menu, std::function<void(const std::string& id)> on_item = nullptr);
    [[nodiscard]] const std::optional<host::Menu>& installed() const { return m_menu; }

    // A key press the page did not take: runs the enabled item whose shortcut it is. Returns
    // whether an item took it.
    bool handle_key(const host::KeyChord& chord);
    // The user chose the item `id`.
    void activate(const std::string& id);
    // Performs a predefined item's action; other entries do nothing here.
    void perform(const host::MenuEntry& entry);

private:
    // The focused window, else the first one in the store; null when there is none.
    [[nodiscard]] host::Window* key_window() const;

    host::Host& m_host;
    host::WindowManager& m_windows;
    std::function<void()> m_quit;
    std::optional<host::Menu> m_menu;
    std::function<void(const std::string&)> m_on_item;
};

} // namespace velta::app
