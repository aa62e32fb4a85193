#pragma once

// Command families: named units that contribute commands, a page script, state and hooks for
// start-up, loop events and exit. A family is one unit: its name, its commands (most families
// derive from TableFamily, bridge/command.hpp) and its page script are declared by the family
// itself, and so is its permission vocabulary, from which the catalogue generates its permissions
// (commands/vocabularies.hpp; a test checks it against the commands). Hooks run on the main
// thread.

#include "host/host.hpp"
#include "support/error.hpp"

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
    // The names of all its commands, in name order.
    [[nodiscard]] virtual std::vector<std::string_view> command_names() const { return {}; }
    // The script the family adds to every top-level document after the bridge's own, in
    // registration order; empty for none. `os_name` as the page's `os` constants give it.
    [[nodiscard]] virtual std::string page_script(std::string_view /*os_name*/) const { return {}; }
};

// The channel family's name, registered after the other built-ins.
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
