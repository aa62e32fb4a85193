#pragma once

// The `event` family: the page listens to events (`listen`, `unlisten`) and emits its own
// (`emit`, `emit_to`), and the shell raises its built-in events about windows, web views and
// file drags through the same registry. It also tells the window manager whether a page holds a
// window's close request.
//
// The family hooks itself into the window manager when it is initialised (a window-event
// listener and the close hold), so nothing beyond registering its factory is needed to wire it.

#include "bridge/acl/catalogue.hpp"
#include "bridge/command.hpp"
#include "bridge/events.hpp"
#include "bridge/family.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/services.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velta::commands {

inline constexpr std::string_view event_family_name = "event";

// The names of the shell's built-in events.
namespace builtin_event {
inline constexpr std::string_view window_created = "skiff://window-created";
inline constexpr std::string_view webview_created = "skiff://webview-created";
inline constexpr std::string_view resize = "skiff://resize";
inline constexpr std::string_view move = "skiff://move";
inline constexpr std::string_view close_requested = "skiff://close-requested";
inline constexpr std::string_view destroyed = "skiff://destroyed";
inline constexpr std::string_view focus = "skiff://focus";
inline constexpr std::string_view blur = "skiff://blur";
inline constexpr std::string_view scale_change = "skiff://scale-change";
inline constexpr std::string_view theme_changed = "skiff://theme-changed";
inline constexpr std::string_view drag_enter = "skiff://drag-enter";
inline constexpr std::string_view drag_over = "skiff://drag-over";
inline constexpr std::string_view drag_drop = "skiff://drag-drop";
inline constexpr std::string_view drag_leave = "skiff://drag-leave";
} // namespace builtin_event

class EventFamily final : public bridge::TableFamily {
public:
    // `shell` must outlive the family.
    explicit EventFamily(bridge::ShellServices& shell);

    [[nodiscard]] std::string_view name() const override { return event_family_name; }
    [[nodiscard]] std::string page_script(std::string_view /*os_name*/) const override {
        return bridge::event_family_script();
    }

    // Listens to the window manager's events (including `created`, which only it raises, and
    // the close request before the window goes) and installs the close hold.
    Result<void> initialise(bridge::ShellServices& shell) override;
    void on_drag(const host::DragEvent& event) override;

    // Whether a page listens for the close request of `window_label` with the target "Window"
    // or "WebviewWindow" and that label; an "Any" listener does not hold the close. Any thread.
    [[nodiscard]] bool holds_close(const std::string& window_label) const;

    // Raises the built-in event for a window event. Main thread. `created` also schedules
    // "skiff://webview-created" for the next loop turn, by which time the shell has given the
    // new window its web view (both are made in one turn); a window still without one then
    // raises nothing.
    void raise_window_event(const host::WindowEvent& event);

    // The shared registry; the shell's own listeners go here too. Any thread (see EventHub).
    [[nodiscard]] bridge::EventHub& hub() { return *m_hub; }

private:
    bridge::ShellServices& m_shell;
    std::shared_ptr<bridge::EventHub> m_hub;
};

// The family's permission vocabulary, `core:event`. Every command granted by default.
inline bridge::acl::FamilyVocabulary event_vocabulary() {
    return bridge::acl::granted_by_default("core:event", {"emit", "emit_to", "listen", "unlisten"});
}

std::unique_ptr<bridge::CommandFamily> make_event_family(bridge::ShellServices& shell);

} // namespace velta::commands
