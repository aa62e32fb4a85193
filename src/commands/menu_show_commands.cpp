// The `menu` commands that show menus (context menus) and install them (application, window,
// window and help submenus). Those that wait run on the task pool and hand the work to the main
// thread.

#include "bridge/arguments.hpp"
#include "commands/menu_arguments.hpp"
#include "commands/menu_family.hpp"

#include <future>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;
using detail::NodePtr;

constexpr std::string_view window_not_found_text = "window not found";
constexpr std::string_view no_reply_text = "failed to receive message";

} // namespace

// Owned jointly by m_popups and the host's callback, so it lives until both let go. The command
// waits on the future of `closed`, and answer() releases it.
struct MenuFamily::PendingPopup {
    std::promise<void> closed;
    // Both close_popups and the callback may answer, and setting a promise twice throws, so only
    // the first answer counts.
    bool answered = false;
    // Null once the loop has ended: a host that reports the menu closed after that finds no
    // family to tell.
    MenuFamily* family = nullptr;
    void answer() {
        if (!answered) {
            answered = true;
            closed.set_value();
        }
    }
};

// Releases every command still waiting for its menu to close. The family pointer is cleared before
// answering, so a later callback returns at once instead of touching m_popups or activating an
// item.
void MenuFamily::close_popups() {
    for (const auto& popup : m_popups) {
        popup->family = nullptr;
        popup->answer();
    }
    m_popups.clear();
}

// Waits twice: first for the main thread to show the menu, then for the menu to close. The second
// wait must stay off the main thread, where the menu is shown and its state is kept.
BridgeAnswer MenuFamily::popup(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::menu_argument(m_shell),
                                       bridge::optional_arg<std::string>("window"),
                                       detail::position_argument);
    if (!args) {
        return failure_of(args);
    }
    // The arguments and the caller's label are moved or copied into the closure, so it does not
    // depend on locals of this call when it runs on the main thread.
    auto show = [this, args = std::move(*args),
                 caller = call.webview_label()]() -> Result<std::future<void>> {
        const NodePtr& menu = std::get<0>(args);
        const auto& label = std::get<1>(args);
        const auto& at = std::get<2>(args);
        host::Window* window = detail::target_window(m_shell, caller, label);
        if (window == nullptr) {
            return fail(std::string(window_not_found_text));
        }
        std::optional<host::LogicalPoint> point;
        if (at) {
            // The host takes logical points. At scale 2 a physical position of 300, 200 becomes
            // 150, 100; a logical one is divided by 1 and stays as it is. Without a position,
            // `point` stays empty.
            const double scale = at->physical ? window->scale_factor() : 1.0;
            point = host::LogicalPoint{.x = at->x / scale, .y = at->y / scale};
        }
        auto pending = std::make_shared<PendingPopup>();
        pending->family = this;
        // Recorded before the menu is shown, so that a callback arriving early, even during
        // popup_menu, finds it to erase.
        m_popups.push_back(pending);
        auto closed = pending->closed.get_future();
        // The callback holds its own reference to the menu, so the nodes stay alive for activate
        // even if the page drops the menu while it is open.
        window->popup_menu(menu_model(*menu), point,
                           [menu, pending](std::optional<std::string> chosen) {
                               MenuFamily* family = pending->family;
                               if (family == nullptr) {
                                   return;
                               }
                               // The popup leaves the list first, then the choice is activated,
                               // and only then is the command released, so the page's call returns
                               // after its choice was handled. A menu closed without a choice
                               // skips the activation but still answers.
                               std::erase(family->m_popups, pending);
                               if (chosen) {
                                   family->activate(menu, *chosen, true);
                               }
                               pending->answer();
                           });
        return closed;
    };
    auto shown = bridge::run_on_main(m_shell, std::move(show));
    if (!shown) {
        return BridgeAnswer::failure(no_reply_text);
    }
    if (!*shown) {
        return failure_of(*shown);
    }
    // Blocks until answer() is called. If the host destroys the callback without calling it and no
    // other owner is left, the broken promise throws here and becomes a failure.
    try {
        (*shown)->get();
    } catch (const std::future_error&) {
        return BridgeAnswer::failure(no_reply_text);
    }
    return BridgeAnswer::json(nullptr);
}

BridgeAnswer MenuFamily::set_as_app_menu(Invocation& call) {
    auto menu = detail::node_of_kind(m_shell, MenuKind::menu)(call);
    if (!menu) {
        return failure_of(menu);
    }
    // The old menu is read before install_app_menu runs, and both happen in one main-thread step,
    // so no other main-thread work can change the menu in between.
    auto install = [this, menu = *menu]() -> NodePtr {
        // Before the page installed a menu of its own, the standard one (when there is one).
        NodePtr previous = m_app_menu ? m_app_menu : m_standard_menu;
        install_app_menu(menu);
        return previous;
    };
    auto previous = bridge::run_on_main(m_shell, std::move(install));
    if (!previous) {
        return BridgeAnswer::failure(no_reply_text);
    }
    // There was neither a page's menu nor a standard one to hand back.
    if (!*previous) {
        return BridgeAnswer::json(nullptr);
    }
    return detail::reference(table_of(call), *previous, false);
}

BridgeAnswer MenuFamily::set_as_window_menu(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::node_of_kind(m_shell, MenuKind::menu),
                                       bridge::optional_arg<std::string>("window"));
    if (!args) {
        return failure_of(args);
    }
    auto record = [this, args = std::move(*args),
                   caller = call.webview_label()]() -> Result<NodePtr> {
        const auto& [menu, label] = args;
        host::Window* window = detail::target_window(m_shell, caller, label);
        if (window == nullptr) {
            return fail(std::string(window_not_found_text));
        }
        // The key is the label of the window found, since the argument may be absent. For a
        // window's first menu the map inserts a null node, which is then returned as the previous
        // one.
        return std::exchange(m_window_menus[window->label()], menu);
    };
    auto previous = bridge::run_on_main(m_shell, std::move(record));
    if (!previous) {
        return BridgeAnswer::failure(no_reply_text);
    }
    if (!*previous) {
        return failure_of(*previous);
    }
    // Three layers are unwrapped in turn: whether the main thread replied, whether the window was
    // found, and whether it had a menu before.
    if (!**previous) {
        return BridgeAnswer::json(nullptr);
    }
    return detail::reference(table_of(call), **previous, false);
}

// This desktop has no system window or help menu: the submenus are only recorded.
BridgeAnswer MenuFamily::set_as_windows_menu_for_nsapp(Invocation& call) {
    auto menu = detail::node_of_kind(m_shell, MenuKind::submenu)(call);
    if (!menu) {
        return failure_of(menu);
    }
    // Holding the node keeps the submenu alive until another replaces it. Unlike the window menu
    // command, this one answers null and does not return the earlier submenu.
    m_window_menu = std::move(*menu);
    return BridgeAnswer::json(nullptr);
}

BridgeAnswer MenuFamily::set_as_help_menu_for_nsapp(Invocation& call) {
    auto menu = detail::node_of_kind(m_shell, MenuKind::submenu)(call);
    if (!menu) {
        return failure_of(menu);
    }
    // Kept apart from m_window_menu, so setting one leaves the other in place.
    m_help_menu = std::move(*menu);
    return BridgeAnswer::json(nullptr);
}

} // namespace velta::commands
