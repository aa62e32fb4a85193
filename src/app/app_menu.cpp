/*
 * Turns menu choices and key presses into actions on the installed menu model. A choice arrives in
 * activate through the callback given to the host, a key press in handle_key; both look up the
 * entry and then either perform its predefined role or report its id to the page's callback. Both
 * do nothing until install has stored a menu. Roles that need a window act on the one key_window
 * picks.
 */
#include "app/app_menu.hpp"

namespace velta::app {

using host::MenuRole;

AppMenu::AppMenu(host::Host& host, host::WindowManager& windows, std::function<void()> quit)
    : m_host(host), m_windows(windows), m_quit(std::move(quit)) {}

void AppMenu::install(host::Menu menu, std::function<void(const std::string& id)> on_item) {
    m_menu = std::move(menu);
    m_on_item = std::move(on_item);
    // The model is stored first, so the ids the host reports are looked up in the same menu it was
    // given. The callback captures this object, which must therefore outlive the host's use of it.
    m_host.set_menu_bar(*m_menu, [this](const std::string& id) { activate(id); });
}

bool AppMenu::handle_key(const host::KeyChord& chord) {
    if (!m_menu) {
        return false;
    }
    const host::MenuEntry* entry = host::find_by_chord(*m_menu, chord);
    if (entry == nullptr) {
        return false;
    }
    if (entry->kind == host::MenuEntry::Kind::predefined) {
        perform(*entry);
    } else if (m_on_item) {
        // A copy: reporting the item may install another menu.
        auto on_item = m_on_item;
        // The id is copied as well, because the entry belongs to m_menu, which a new install
        // replaces.
        on_item(std::string(entry->id));
    }
    // A matching entry takes the key even when no callback is set or its role has no effect.
    return true;
}

void AppMenu::activate(const std::string& id) {
    if (!m_menu) {
        return;
    }
    const host::MenuEntry* entry = host::find_by_id(*m_menu, id);
    // The lookup by id can return a disabled entry, so it is turned away here.
    if (entry == nullptr || !entry->enabled) {
        return;
    }
    if (entry->kind == host::MenuEntry::Kind::predefined) {
        perform(*entry);
    } else if (m_on_item) {
        // Copied for the same reason as in handle_key: install would replace the function while it
        // runs.
        auto on_item = m_on_item;
        on_item(id);
    }
}

host::Window* AppMenu::key_window() const {
    host::Window* first = nullptr;
    for (const auto& label : m_windows.labels()) {
        host::Window* window = m_windows.find(label);
        if (window == nullptr) {
            continue;
        }
        if (window->is_focused()) {
            return window;
        }
        // Remembered in the same pass as the fallback; a focused window found later still wins.
        if (first == nullptr) {
            first = window;
        }
    }
    return first;
}

void AppMenu::perform(const host::MenuEntry& entry) {
    // The callers in this class test the kind already, but perform is public; the role must also
    // be present before it is read below.
    if (entry.kind != host::MenuEntry::Kind::predefined || !entry.role) {
        return;
    }
    const MenuRole role = *entry.role;
    if (role == MenuRole::quit) {
        m_quit();
        return;
    }
    // An entry without metadata of its own shows the box with default values.
    if (role == MenuRole::about) {
        m_host.show_about(entry.about.value_or(host::AboutMetadata{}));
        return;
    }
    if (role == MenuRole::hide || role == MenuRole::bring_all_to_front) {
        for (const auto& label : m_windows.labels()) {
            if (host::Window* window = m_windows.find(label)) {
                if (role == MenuRole::hide) {
                    window->set_minimized(true);
                } else {
                    // Each window is focused in turn, so the last label in the list is the last to
                    // ask for focus.
                    window->show();
                    window->focus();
                }
            }
        }
        return;
    }
    // The roles handled above work with no window open; those below need one.
    host::Window* window = key_window();
    if (window == nullptr) {
        return;
    }
    auto edit = [&](host::EditingCommand command) {
        if (host::Webview* view = window->webview()) {
            view->run_editing_command(command);
        }
    };
    switch (role) {
    case MenuRole::copy:
        edit(host::EditingCommand::copy);
        break;
    case MenuRole::cut:
        edit(host::EditingCommand::cut);
        break;
    case MenuRole::paste:
        edit(host::EditingCommand::paste);
        break;
    case MenuRole::select_all:
        edit(host::EditingCommand::select_all);
        break;
    case MenuRole::undo:
        edit(host::EditingCommand::undo);
        break;
    case MenuRole::redo:
        edit(host::EditingCommand::redo);
        break;
    case MenuRole::minimize:
        window->set_minimized(true);
        break;
    case MenuRole::maximize:
        // Maximize and fullscreen are toggles: choosing the item again undoes it.
        window->set_maximized(!window->is_maximized());
        break;
    case MenuRole::fullscreen:
        window->set_fullscreen(!window->is_fullscreen());
        break;
    case MenuRole::close_window:
        m_windows.request_close(window->label());
        break;
    default:
        // Separators, and the roles that mean nothing on this desktop.
        break;
    }
}

} // namespace velta::app
