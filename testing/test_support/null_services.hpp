#pragma once

// The shell's services with nothing behind them but the program's context over a given host: no
// web views, no window for any web view, no application menu; the calling thread plays the main
// thread. Fakes derive from it and override only what their tests use, so a method added to the
// services is added here once.

#include "bridge/resources.hpp"
#include "bridge/services.hpp"
#include "config/context.hpp"
#include "host/window_manager.hpp"

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace velta::test_support {

// What the tests build the program's context from.
inline config::BuildInputs test_inputs() {
    return {.workspace_url = "https://velta.app/app/",
            .identifier = "app.velta.desktop",
            .proxy_url = ""};
}

class NullServices : public bridge::ShellServices {
public:
    explicit NullServices(host::Host& host,
                          config::AppContext context = *config::build_context(test_inputs()))
        : m_context(std::move(context)), m_host(host), m_windows(host) {}

    [[nodiscard]] const config::AppContext& context() const override { return m_context; }
    [[nodiscard]] host::Host& host() override { return m_host; }
    [[nodiscard]] host::WindowManager& windows() override { return m_windows; }
    [[nodiscard]] bridge::ResourceTables& resources() override { return m_tables; }
    [[nodiscard]] host::Webview* webview(const std::string& /*label*/) const override {
        return nullptr;
    }
    [[nodiscard]] std::optional<std::string>
    window_of_webview(const std::string& /*webview_label*/) const override {
        return std::nullopt;
    }
    [[nodiscard]] std::thread::id main_thread() const override { return m_main; }
    // Nothing is installed or performed.
    void install_app_menu(host::Menu /*menu*/,
                          std::function<void(const std::string&)> /*on_item*/) override {}
    [[nodiscard]] std::optional<host::Menu> app_menu_model() const override { return std::nullopt; }
    void perform_predefined(const host::MenuEntry& /*entry*/) override {}

private:
    config::AppContext m_context;
    host::Host& m_host;
    host::WindowManager m_windows;
    bridge::ResourceTables m_tables;
    std::thread::id m_main = std::this_thread::get_id();
};

} // namespace velta::test_support
