#pragma once

// The `window` and `webview` families: what the page may ask about its window, the screens,
// the pointer and its web view, and the maximize toggle of drag regions. Every command runs on
// the task pool and asks the main thread, which reads the native window and replies on a
// one-shot channel. Commands are listed in README.md.

#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/services.hpp"

#include <memory>
#include <string_view>

namespace velta::commands {

inline constexpr std::string_view window_family_name = "window";
inline constexpr std::string_view webview_family_name = "webview";

// The answer of a query whose main-thread reply never came (the loop has ended).
inline constexpr std::string_view no_reply_text = "failed to receive message";

class WindowFamily final : public bridge::CommandFamily {
public:
    // `shell` must outlive the family.
    explicit WindowFamily(bridge::ShellServices& shell);
    [[nodiscard]] std::string_view name() const override { return window_family_name; }
    [[nodiscard]] const bridge::Command* find_command(std::string_view name) const override {
        return m_commands.find(name);
    }

private:
    bridge::ShellServices& m_shell;
    bridge::CommandTable m_commands;
};

class WebviewFamily final : public bridge::CommandFamily {
public:
    // `shell` must outlive the family.
    explicit WebviewFamily(bridge::ShellServices& shell);
    [[nodiscard]] std::string_view name() const override { return webview_family_name; }
    [[nodiscard]] const bridge::Command* find_command(std::string_view name) const override {
        return m_commands.find(name);
    }

private:
    bridge::ShellServices& m_shell;
    bridge::CommandTable m_commands;
};

std::unique_ptr<bridge::CommandFamily> make_window_family(bridge::ShellServices& shell);
std::unique_ptr<bridge::CommandFamily> make_webview_family(bridge::ShellServices& shell);

} // namespace velta::commands
