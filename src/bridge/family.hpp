#pragma once

// Command families: named units that contribute commands, page scripts, state and hooks for
// start-up, loop events and exit. Hooks run on the main thread.

#include "host/host.hpp"
#include "support/error.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velta::bridge {

struct Command;      // bridge/command.hpp
class ShellServices; // bridge/services.hpp

// An exit request that listeners may refuse.
class ExitRequest {
public:
    void prevent() { m_prevented = true; }
    [[nodiscard]] bool prevented() const { return m_prevented; }

private:
    bool m_prevented = false;
};

class CommandFamily {
public:
    virtual ~CommandFamily() = default;

    [[nodiscard]] virtual std::string_view name() const = 0;
    // Runs once, during assembly, with the shell that the family may keep using; the first
    // failure stops start-up.
    virtual Result<void> initialise(ShellServices& /*shell*/) { return {}; }
    // The loop is ready and the start-up windows exist.
    virtual void on_ready() {}
    virtual void on_window_event(const host::WindowEvent& /*event*/) {}
    // Every navigation of a web view, in any frame; the first refusal cancels it.
    virtual host::NavigationDecision on_navigation(const std::string& /*webview_label*/,
                                                   const std::string& /*url*/) {
        return host::NavigationDecision::allow;
    }
    virtual void on_page_load(const std::string& /*webview_label*/, host::PageLoadKind /*kind*/,
                              const std::string& /*url*/) {}
    // Files dragged over a window's web view.
    virtual void on_drag(const host::DragEvent& /*event*/) {}
    // A key press the page did not take, before the menu's shortcuts see it (modifier mask and
    // key name as the host gives them).
    virtual void on_unhandled_key(const std::string& /*webview_label*/, std::uint32_t /*modifiers*/,
                                  const std::string& /*key*/) {}
    virtual void on_exit_requested(ExitRequest& /*request*/) {}
    // The loop is ending; runs before the resource tables are released.
    virtual void on_exit() {}
    // The command `name` (the part after "plugin:<family>|"), or null when the family has no
    // such command. The returned command lives as long as the family. Main thread; the
    // family's commands are fixed once it is registered.
    [[nodiscard]] virtual const Command* find_command(std::string_view /*name*/) const {
        return nullptr;
    }
};

// The built-in families, in the order they are registered and initialised.
inline constexpr std::array<std::string_view, 8> builtin_family_order = {
    "path", "event", "window", "webview", "app", "resources", "image", "menu"};

// The channel family, registered after the built-ins.
inline constexpr std::string_view channel_family_name = "__SKIFF_CHANNEL__";

// Names unique within the shell; registering a name already present replaces the earlier
// family. Assembled on the main thread before the loop runs, read-only afterwards.
class FamilyRegistry {
public:
    // Refuses the reserved names "core" and "skiff" and the empty name.
    Result<void> add(std::unique_ptr<CommandFamily> family);

    [[nodiscard]] CommandFamily* find(std::string_view name) const;
    // In registration order.
    [[nodiscard]] const std::vector<std::unique_ptr<CommandFamily>>& families() const {
        return m_families;
    }
    [[nodiscard]] std::vector<std::string> names() const;

private:
    std::vector<std::unique_ptr<CommandFamily>> m_families;
};

} // namespace velta::bridge
