/*
 * Wires the application's pieces together and passes each host report on to the ones it concerns.
 * Assembly fills a registry of command families, builds the task pool and the bridge, and collects
 * the schemes and scripts that web views are later described with, so it must finish before the
 * event loop runs. Once the host is ready, the configured windows are opened, each with a web view
 * described from what was collected. From then on, host callbacks go to the window manager, the
 * recovery helpers, the family hooks or the bridge. Exit runs once and tears down in a fixed
 * order.
 */
#include "app/shell.hpp"

#include "app/browser_link.hpp"
#include "app/fatal.hpp"
#include "bridge/channel.hpp"
#include "bridge/page_scripts.hpp"
#include "support/main_thread.hpp"

#include <algorithm>
#include <cassert>

namespace velta::app {

// The callbacks given to the members capture this shell and look up windows and web views at the
// time of the call, so they follow later changes and hold no pointer to a closed window. Because
// of the captured pointer the shell must stay at one address for its whole life.
Shell::Shell(config::AppContext context, host::Host& host, AppBuilder builder, FamilyList builtins)
    : m_context(std::move(context)), m_host(host), m_builder(std::move(builder)),
      m_builtins(std::move(builtins)), m_windows(host),
      m_hooks(m_families, [this](const std::string& label) { return webview(label) != nullptr; }),
      m_exit_requests(m_hooks, host), m_app_menu(host, m_windows, [this] { quit(); }),
      m_offline({.webview = [this](const std::string& label) { return webview(label); },
                 .theme =
                     [this](const std::string& label) {
                         // The window may already be gone when a recovery page is drawn; the light
                         // theme is then the fallback.
                         host::Window* window = m_windows.find(label);
                         return window != nullptr ? window->theme() : host::Theme::light;
                     },
                 .workspace = [this](const std::string& label) -> std::optional<std::string> {
                     // Reads the configured address, not the one currently loaded. A label that is
                     // not in the settings, or whose window starts on a local page or custom
                     // protocol, yields nullopt, which recovery takes as no workspace.
                     for (const auto& window : m_context.settings.app.windows) {
                         if (window.label == label &&
                             window.url.kind == config::WebviewUrl::Kind::external) {
                             return window.url.text();
                         }
                     }
                     return std::nullopt;
                 }}),
      m_content({.webview = [this](const std::string& label) { return webview(label); },
                 .theme =
                     [this](const std::string& label) {
                         host::Window* window = m_windows.find(label);
                         return window != nullptr ? window->theme() : host::Theme::light;
                     },
                 .now = [] { return ContentRecovery::Clock::now(); },
                 .fatal = [](const std::string& message) { fatal(message); }}) {
    // When no windows are left the exit goes through the exit request, whose listeners may refuse
    // it; quit() skips that step.
    m_windows.set_empty_handler([this] { m_exit_requests.raise(); });
}

// Each early return leaves the shell partly built, with the families added so far still
// registered, so a caller must not go on to run() after an error.
Result<void> Shell::assemble() {
    // The program's own families were registered with the builder, before the shell existed:
    // they come first in the registry (dispatch, hooks and page scripts follow its order) and
    // are initialised last. By name: a built-in of the same name replaces a program family.
    std::vector<std::string> program;
    for (auto& family : m_builder.program_families) {
        // The name is copied before the family is moved into the registry, and the last loop uses
        // it to find the family again.
        program.emplace_back(family->name());
        if (auto added = m_families.add(std::move(family)); !added) {
            return added;
        }
    }
    // The loop left only moved-from pointers behind.
    m_builder.program_families.clear();
    if (m_builder.standard_menu) {
        const auto& bundle = m_context.settings.bundle;
        m_app_menu.install(host::standard_menu({.app_name = m_context.package.name,
                                                .version = m_context.package.version.to_string(),
                                                .copyright = bundle.copyright,
                                                .publisher = bundle.publisher}));
    }
    // The built-ins, each registered and initialised in the list's order.
    std::vector<const bridge::CommandFamily*> initialised;
    for (const FamilyEntry& entry : m_builtins) {
        auto family = entry.make(*this);
        // A maker may return null to leave its family out; that is not an error.
        if (!family) {
            continue;
        }
        // The registry takes ownership in the next step, so the plain pointer is taken first. It
        // serves to initialise the family and later to recognise it.
        bridge::CommandFamily* raw = family.get();
        if (auto added = m_families.add(std::move(family)); !added) {
            return added;
        }
        initialised.push_back(raw);
        if (auto r = raw->initialise(*this); !r) {
            return r;
        }
    }
    // This sits between the two rounds of initialisation: program families find the pool and the
    // bridge in place, while built-ins are initialised before either exists, so task_pool() would
    // fail its assertion there.
    if (auto r = connect_bridge(); !r) {
        return r;
    }
    for (const std::string& name : program) {
        bridge::CommandFamily* family = m_families.find(name);
        // Looking up by name finds whichever family holds it now. If a program family and a
        // built-in share a name, the lookup gives the built-in, whose pointer is already in the
        // list, so it is not initialised twice.
        if (family == nullptr || std::ranges::find(initialised, family) != initialised.end()) {
            continue;
        }
        initialised.push_back(family);
        if (auto r = family->initialise(*this); !r) {
            return r;
        }
    }
    return {};
}

Result<void> Shell::connect_bridge() {
    // The shared state of the bridge: the invoke key (drawn once per process), the task pool,
    // the transports and the page scripts.
    auto invoke_key = bridge::make_invoke_key();
    if (!invoke_key) {
        return std::unexpected(invoke_key.error());
    }
    m_invoke_key = std::move(*invoke_key);
    // hardware_concurrency() may return 0 when the count is unknown. The pool then gets 2 threads,
    // as it does for 1; a count of 8 gives 8.
    m_pool = std::make_unique<TaskPool>(std::max(2U, std::thread::hardware_concurrency()));
    bridge::WebviewAccess webviews{
        .window_of = [this](const std::string& label) { return window_of_webview(label); },
        .evaluate =
            [this](const std::string& label, std::string script) {
                // The view is looked up when the script is delivered, so a script for a web view
                // that has closed in the meantime is dropped.
                if (host::Webview* view = webview(label)) {
                    view->evaluate_script(std::move(script));
                }
            },
    };
    // The pool must exist by now, since it is dereferenced here, and the access check must have
    // been set.
    m_bridge = std::make_unique<bridge::Bridge>(m_invoke_key, m_families, m_access_check,
                                                std::move(webviews), m_host, *m_pool);
    // The factory runs when a web view is described, not here, so it uses the bridge that exists
    // at that time.
    add_private_scheme("ipc", [this](const std::string&, const std::string&) {
        return m_bridge->ipc_scheme_handler();
    });
    set_script_message_handler(
        [this](const host::ScriptMessage& message) { m_bridge->on_script_message(message); });
    // Runs once for each web view description, so labels and zoom settings are its own while the
    // invoke key is shared by all of them.
    set_init_scripts([this](const std::string& webview_label) {
        bridge::PageScriptInputs inputs = page_script_settings(m_context.settings, webview_label);
        inputs.invoke_key = m_invoke_key;
        inputs.os_name = m_host.os_name();
        inputs.family_scripts = family_scripts(inputs.os_name);
        // While a web view is being described it cannot be found by label yet. Its own label
        // stands in, which is also the window's label in this shell.
        inputs.window_label = window_of_webview(webview_label).value_or(webview_label);
        inputs.webview_label = webview_label;
        return bridge::build_init_scripts(inputs);
    });
    return {};
}

TaskPool& Shell::task_pool() const {
    assert(m_pool != nullptr);
    return *m_pool;
}

std::vector<std::string> Shell::family_scripts(std::string_view os_name) const {
    return m_hooks.page_scripts(os_name);
}

int Shell::run() {
    // The constructor's thread was only a provisional value. Both records are made before the loop
    // starts because the host's callbacks assert that they run on the main thread.
    m_main_thread = std::this_thread::get_id();
    register_main_thread();
    return m_host.run(*this);
}

void Shell::quit() {
    m_host.exit(0);
}

void Shell::on_ready() {
    VELTA_ASSERT_MAIN_THREAD();
    for (const auto& window : m_context.settings.app.windows) {
        // Entries with create turned off stay in the settings but are not opened at start-up.
        if (!window.create) {
            continue;
        }
        auto created = m_windows.create(window);
        if (!created) {
            fatal("Failed to setup app: " + created.error().message);
        }
        // The web view fills the window and starts loading at once.
        if (auto webview = m_host.create_webview(**created, webview_spec(window), *this);
            !webview) {
            fatal("Failed to setup app: " + webview.error().message);
        }
    }
    if (m_context.local_pages) {
        if (auto setup = m_context.local_pages->setup(); !setup) {
            fatal("Failed to setup app: " + setup.error().message);
        }
    }
    // Families hear that the program is ready only after the start-up windows and their web views
    // exist and the local pages are set up.
    m_hooks.ready();
}

void Shell::on_window_event(const host::WindowEvent& event) {
    // The window manager handles the event before the families hear of it.
    m_windows.handle(event);
    m_hooks.window_event(event);
}

void Shell::add_private_scheme(std::string name, SchemeFactory make_handler) {
    // Schemes are appended without a check for duplicates, and web views described earlier do not
    // gain them.
    m_webview_makers.schemes.emplace_back(std::move(name), std::move(make_handler));
}

void Shell::set_init_scripts(
    std::function<std::vector<host::InitScript>(const std::string& webview_label)> make) {
    m_webview_makers.init_scripts = std::move(make);
}

void Shell::set_download_desk(host::DownloadDesk desk) {
    m_webview_makers.downloads = std::move(desk);
}

void Shell::set_script_message_handler(std::function<void(const host::ScriptMessage&)> handler) {
    m_message_handler = std::move(handler);
}

void Shell::set_key_handler(
    std::function<bool(const std::string&, std::uint32_t, const std::string&)> handler) {
    m_key_handler = std::move(handler);
}

host::WebviewSpec Shell::webview_spec(const config::WindowSettings& window) const {
    return describe_webview(m_context.settings, window, m_webview_makers);
}

host::Webview* Shell::webview(const std::string& label) const {
    VELTA_ASSERT_MAIN_THREAD();
    host::Window* window = m_windows.find(label);
    // Null means either that no window has this label or that the window has no web view yet.
    return window != nullptr ? window->webview() : nullptr;
}

std::optional<std::string> Shell::window_of_webview(const std::string& webview_label) const {
    VELTA_ASSERT_MAIN_THREAD();
    // Each window holds one web view under the window's own label.
    if (webview(webview_label) == nullptr) {
        return std::nullopt;
    }
    return webview_label;
}

host::NavigationDecision Shell::decide_navigation(const std::string& webview_label,
                                                  const std::string& url) {
    return m_hooks.navigation(webview_label, url);
}

void Shell::on_script_message(const host::ScriptMessage& message) {
    // Without a handler, as before the bridge is connected, the message is dropped.
    if (m_message_handler) {
        m_message_handler(message);
    }
}

void Shell::on_page_load(const std::string& webview_label, host::PageLoadKind kind,
                         const std::string& url) {
    // Both recovery helpers update their state before the families' hooks run.
    m_offline.on_page_load(webview_label, kind, url);
    m_content.on_page_load(webview_label, kind, url);
    m_hooks.page_load(webview_label, kind, url);
}

void Shell::on_drag(const host::DragEvent& event) {
    m_hooks.drag(event);
}

void Shell::on_load_failed(const host::LoadFailure& failure) {
    m_offline.on_load_failed(failure);
}

void Shell::on_content_process_ended(const std::string& webview_label) {
    m_content.on_content_process_ended(webview_label);
}

void Shell::on_network_changed(bool available) {
    m_offline.on_network_changed(available);
}

bool Shell::on_unhandled_key(const std::string& webview_label, std::uint32_t modifiers,
                             const std::string& key) {
    // The families are told of each key but do not decide its fate. A key handler, if set, answers
    // alone, even when it returns false; otherwise the menu's shortcuts are tried.
    m_hooks.unhandled_key(webview_label, modifiers, key);
    if (m_key_handler) {
        return m_key_handler(webview_label, modifiers, key);
    }
    return m_app_menu.handle_key({modifiers, key});
}

bool Shell::offers_browser_open(const std::string& link_url) {
    // The namespace must be spelled out: the bare name would find this method and recurse without
    // end.
    return app::offers_browser_open(link_url);
}

void Shell::on_browser_open(const std::string& webview_label, const std::string& document_url,
                            const std::string& link_url) {
    open_in_browser(m_bridge.get(), webview_label, document_url, link_url);
}

void Shell::install_app_menu(host::Menu menu,
                             std::function<void(const std::string& item_id)> on_item) {
    VELTA_ASSERT_MAIN_THREAD();
    m_app_menu.install(std::move(menu), std::move(on_item));
}

std::optional<host::Menu> Shell::app_menu_model() const {
    VELTA_ASSERT_MAIN_THREAD();
    return m_app_menu.installed();
}

void Shell::perform_predefined(const host::MenuEntry& entry) {
    VELTA_ASSERT_MAIN_THREAD();
    m_app_menu.perform(entry);
}

void Shell::on_exit() {
    if (m_exited) {
        return;
    }
    // Set before the teardown, so a further call, even one made from an exit hook, returns at
    // once.
    m_exited = true;
    // The exit hooks run first, while resources and the pool still exist; the resources are
    // released next and the pool stops last.
    m_hooks.exit();
    m_resources.release_all();
    // Work still queued for pages is dropped; running commands finish first.
    if (m_pool) {
        m_pool->shutdown();
    }
}

} // namespace velta::app
