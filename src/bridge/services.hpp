#pragma once

// What command families may use of the shell. The shell implements it; families get it from
// their factory. Methods are main-thread only unless they say otherwise; in builds without
// NDEBUG the shell's main-thread-only methods check it (support/main_thread.hpp).

#include "bridge/resources.hpp"
#include "config/context.hpp"
#include "host/host.hpp"
#include "host/window_manager.hpp"

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace velta::bridge {

class ShellServices {
public:
    virtual ~ShellServices() = default;

    // Read-only for the life of the process; any thread.
    [[nodiscard]] virtual const config::AppContext& context() const = 0;
    // Any thread. Of the host's own calls only Host::post is thread-safe; every other one is
    // main-thread only (host/host.hpp).
    [[nodiscard]] virtual host::Host& host() = 0;
    // Any thread; which of the manager's calls are is said in host/window_manager.hpp.
    [[nodiscard]] virtual host::WindowManager& windows() = 0;
    // Any thread (the tables lock per lookup or change).
    [[nodiscard]] virtual ResourceTables& resources() = 0;
    // The web view under `label`, or null. Main thread.
    [[nodiscard]] virtual host::Webview* webview(const std::string& label) const = 0;
    // The label of the window holding the web view `webview_label`, or nullopt. Main thread.
    [[nodiscard]] virtual std::optional<std::string>
    window_of_webview(const std::string& webview_label) const = 0;
    // The thread that runs the loop. Any thread: set before the loop runs, read-only after.
    [[nodiscard]] virtual std::thread::id main_thread() const = 0;

    // --- The application menu (main thread) ---
    // Installs `menu` as the menu bar. Choosing one of its items that is not predefined, or
    // pressing that item's shortcut, reports the item's id to `on_item`.
    virtual void install_app_menu(host::Menu menu,
                                  std::function<void(const std::string& item_id)> on_item) = 0;
    // The installed menu, if any (a copy).
    [[nodiscard]] virtual std::optional<host::Menu> app_menu_model() const = 0;
    // Performs a predefined item's action, as the application menu does.
    virtual void perform_predefined(const host::MenuEntry& entry) = 0;
};

// Runs `work` on the main thread and returns its result: inline when called there, otherwise
// posted to the loop and waited for. Fails when the loop has ended (or ends before the work
// runs) instead of hanging.
template <typename F>
auto run_on_main(ShellServices& shell, F work) -> Result<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if (std::this_thread::get_id() == shell.main_thread()) {
        if constexpr (std::is_void_v<R>) {
            work();
            return {};
        } else {
            return work();
        }
    }
    std::promise<R> reply;
    auto answer = reply.get_future();
    const bool posted =
        shell.host().post([work = std::move(work), reply = std::move(reply)]() mutable {
            if constexpr (std::is_void_v<R>) {
                work();
                reply.set_value();
            } else {
                reply.set_value(work());
            }
        });
    if (!posted) {
        return fail("the event loop has ended");
    }
    try {
        if constexpr (std::is_void_v<R>) {
            answer.get();
            return {};
        } else {
            return answer.get();
        }
    } catch (const std::future_error&) {
        return fail("the event loop has ended");
    }
}

} // namespace velta::bridge
