#pragma once

// The `window` and `webview` families: what the page may ask about its window, the screens,
// the pointer and its web view, and the maximize toggle of drag regions. Every command runs on
// the task pool and asks the main thread, which reads the native window and replies on a
// one-shot channel. Commands are listed in README.md.

#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/services.hpp"

#include <memory>
#include <string_view>

namespace velta::commands {

inline constexpr std::string_view window_family_name = "window";
inline constexpr std::string_view webview_family_name = "webview";

// The answer of a query whose main-thread reply never came (the loop has ended).
inline constexpr std::string_view no_reply_text = "failed to receive message";

class WindowFamily final : public bridge::TableFamily {
public:
    // `shell` must outlive the family.
    explicit WindowFamily(bridge::ShellServices& shell);
    [[nodiscard]] std::string_view name() const override { return window_family_name; }
    // Drag regions: a press on an element marked as one moves the window.
    [[nodiscard]] std::string page_script(std::string_view os_name) const override {
        return bridge::window_drag_script(os_name);
    }

private:
    bridge::ShellServices& m_shell;
};

class WebviewFamily final : public bridge::TableFamily {
public:
    // `shell` must outlive the family.
    explicit WebviewFamily(bridge::ShellServices& shell);
    [[nodiscard]] std::string_view name() const override { return webview_family_name; }
    // `window.print`.
    [[nodiscard]] std::string page_script(std::string_view /*os_name*/) const override {
        return bridge::webview_print_script();
    }

private:
    bridge::ShellServices& m_shell;
};

std::unique_ptr<bridge::CommandFamily> make_window_family(bridge::ShellServices& shell);
std::unique_ptr<bridge::CommandFamily> make_webview_family(bridge::ShellServices& shell);

} // namespace velta::commands
