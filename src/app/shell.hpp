#pragma once

// The shell: the composition root. It owns the pieces (window manager, family registry and
// hooks, resource tables, bridge, task pool, application menu, offline recovery, exit request),
// puts them together in one order (assemble), and is the host's observer and web view delegate,
// passing each host report to the pieces it concerns. What it decides itself is the order:
// of assembly, of the start-up windows, of the hooks for each report, and of tear-down at exit.
// The decisions live in the pieces: web view description (webview_description.hpp), family
// hooks and navigation (family_hooks.hpp), the exit request (exit_request.hpp), the browser
// link item (browser_link.hpp), the application menu and offline recovery. At the end: the
// program around the shell (run_application, defined in program.cpp).

#include "app/app_menu.hpp"
#include "app/content_recovery.hpp"
#include "app/exit_request.hpp"
#include "app/families.hpp"
#include "app/family_hooks.hpp"
#include "app/offline_recovery.hpp"
#include "app/webview_description.hpp"
#include "bridge/access.hpp"
#include "bridge/bridge.hpp"
#include "bridge/family.hpp"
#include "bridge/resources.hpp"
#include "bridge/services.hpp"
#include "config/context.hpp"
#include "host/host.hpp"
#include "host/window_manager.hpp"
#include "support/task_pool.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace velta::app {

class Shell;

// What the program chooses before the shell exists: its own families (initialised after the
// built-ins) and the menu choice.
struct AppBuilder {
    std::vector<std::unique_ptr<bridge::CommandFamily>> program_families;
    bool standard_menu = true;
};

class Shell final : public host::HostObserver,
                    public host::WebviewDelegate,
                    public bridge::ShellServices {
public:
    Shell(config::AppContext context, host::Host& host, AppBuilder builder,
          FamilyList builtins = builtin_families());

    // Builds the shell: the program's families registered, the built-ins registered and
    // initialised in the list's order, the bridge connected, then the program's families
    // initialised in registration order. Stops at the first failure. Main thread, before run().
    Result<void> assemble();
    // The page scripts of the registered families, in registration order.
    [[nodiscard]] std::vector<std::string> family_scripts(std::string_view os_name) const;

    // The grant check every bridge call passes; without one, every call that needs a grant is
    // refused. Set before assemble().
    void set_access_check(bridge::AccessCheck check) { m_access_check = std::move(check); }

    // The bridge, once assembled.
    [[nodiscard]] bridge::Bridge* bridge() const { return m_bridge.get(); }
    [[nodiscard]] const std::string& invoke_key() const { return m_invoke_key; }
    // The pool that runs work off the main thread, once assembled (asserted).
    [[nodiscard]] TaskPool& task_pool() const;

    // Registers the calling thread as the main thread, then runs the event loop until the
    // application ends; returns the exit status.
    int run();

    // Quit: ends the loop directly, with no close request and no exit request.
    void quit();

    // What every web view is built with: private schemes, initialisation scripts (made per web
    // view) and the handler of the page's script messages. Set during assembly.
    // A scheme's handler is made per web view, from its label and origin (SchemeFactory).
    void add_private_scheme(std::string name, SchemeFactory make_handler);
    void set_init_scripts(
        std::function<std::vector<host::InitScript>(const std::string& webview_label)> make);
    void set_script_message_handler(std::function<void(const host::ScriptMessage&)> handler);
    // Where the web views' downloads go; none set: no download is saved.
    void set_download_desk(host::DownloadDesk desk);
    // The application menu (installed during assembly unless the builder asked for none).
    [[nodiscard]] AppMenu& app_menu() { return m_app_menu; }

    // Keys the page did not take; replaces the application menu's shortcuts.
    void set_key_handler(
        std::function<bool(const std::string& webview_label, std::uint32_t, const std::string&)>
            handler);
    // The web view description for a window entry (describe_webview with what is registered).
    [[nodiscard]] host::WebviewSpec webview_spec(const config::WindowSettings& window) const;

    // Listeners of exit requests (the application callback); any may refuse.
    void add_exit_request_listener(ExitRequests::Listener listener) {
        m_exit_requests.add_listener(std::move(listener));
    }

    // bridge::ShellServices
    [[nodiscard]] const config::AppContext& context() const override { return m_context; }
    [[nodiscard]] host::Host& host() override { return m_host; }
    [[nodiscard]] host::WindowManager& windows() override { return m_windows; }
    [[nodiscard]] bridge::ResourceTables& resources() override { return m_resources; }
    [[nodiscard]] host::Webview* webview(const std::string& label) const override;
    [[nodiscard]] std::optional<std::string>
    window_of_webview(const std::string& webview_label) const override;
    [[nodiscard]] std::thread::id main_thread() const override { return m_main_thread; }
    void install_app_menu(host::Menu menu,
                          std::function<void(const std::string& item_id)> on_item) override;
    [[nodiscard]] std::optional<host::Menu> app_menu_model() const override;
    void perform_predefined(const host::MenuEntry& entry) override;

    [[nodiscard]] bridge::FamilyRegistry& families() { return m_families; }

    // host::HostObserver
    void on_ready() override;
    void on_window_event(const host::WindowEvent& event) override;
    void on_exit() override;
    void on_network_changed(bool available) override;

    // host::WebviewDelegate
    host::NavigationDecision decide_navigation(const std::string& webview_label,
                                               const std::string& url) override;
    void on_script_message(const host::ScriptMessage& message) override;
    void on_page_load(const std::string& webview_label, host::PageLoadKind kind,
                      const std::string& url) override;
    void on_drag(const host::DragEvent& event) override;
    void on_load_failed(const host::LoadFailure& failure) override;
    void on_content_process_ended(const std::string& webview_label) override;
    bool on_unhandled_key(const std::string& webview_label, std::uint32_t modifiers,
                          const std::string& key) override;
    bool offers_browser_open(const std::string& link_url) override;
    void on_browser_open(const std::string& webview_label, const std::string& document_url,
                         const std::string& link_url) override;

private:
    // The bridge's shared state, its transports and the page scripts.
    Result<void> connect_bridge();

    config::AppContext m_context;
    host::Host& m_host;
    AppBuilder m_builder;
    FamilyList m_builtins;
    host::WindowManager m_windows;
    bridge::FamilyRegistry m_families;
    FamilyHooks m_hooks;
    ExitRequests m_exit_requests;
    bridge::ResourceTables m_resources;
    WebviewMakers m_webview_makers;
    std::function<void(const host::ScriptMessage&)> m_message_handler;
    std::function<bool(const std::string&, std::uint32_t, const std::string&)> m_key_handler;
    bool m_exited = false;
    AppMenu m_app_menu;
    OfflineRecovery m_offline;
    ContentRecovery m_content;
    bridge::AccessCheck m_access_check;
    std::string m_invoke_key;
    // Declared after the families: destroyed before them.
    std::unique_ptr<TaskPool> m_pool;
    std::unique_ptr<bridge::Bridge> m_bridge;
    std::thread::id m_main_thread = std::this_thread::get_id();
};

// The whole program (program.cpp): context on its thread, host, shell, loop. Never returns on a
// fatal path (status 101); otherwise returns the loop's exit status.
using HostFactory = std::function<Result<std::unique_ptr<host::Host>>()>;
int run_application(const config::BuildInputs& inputs, const HostFactory& make_host);

// The website data store the program's first window opens, which one process per user runs on;
// none when that store lives in memory or there is no window.
std::optional<host::InstanceRequest> instance_request(const config::AppSettings& settings);

// Connects the shell's services (local pages, bridge) to a shell; run_application does this
// before the shell is assembled.
void install_shell_services(Shell& shell);

// The host this binary was built for (the build-time host setting).
Result<std::unique_ptr<host::Host>> make_configured_host();

} // namespace velta::app
