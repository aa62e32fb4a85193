#pragma once

// The `window` and `webview` families: what the page may ask about its window, the screens,
// the pointer and its web view, and the maximize toggle of drag regions. Every command runs on
// the task pool and asks the main thread, which reads the native window and replies on a
// one-shot channel. Commands are listed in README.md.

#include "bridge/acl/catalogue.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/services.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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

// The families' permission vocabularies, `core:window` and `core:webview`: what a page may be
// granted by default, and the further commands a grant can name.
inline bridge::acl::FamilyVocabulary window_vocabulary() {
    std::vector<std::string_view> defaults = {
        "activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"};
    std::vector<std::string_view> commands = defaults;
    for (std::string_view command : {"center",
                                     "close",
                                     "create",
                                     "destroy",
                                     "hide",
                                     "maximize",
                                     "minimize",
                                     "request_user_attention",
                                     "set_always_on_bottom",
                                     "set_always_on_top",
                                     "set_background_color",
                                     "set_badge_count",
                                     "set_badge_label",
                                     "set_closable",
                                     "set_content_protected",
                                     "set_cursor_grab",
                                     "set_cursor_icon",
                                     "set_cursor_position",
                                     "set_cursor_visible",
                                     "set_decorations",
                                     "set_effects",
                                     "set_enabled",
                                     "set_focus",
                                     "set_focusable",
                                     "set_fullscreen",
                                     "set_icon",
                                     "set_ignore_cursor_events",
                                     "set_max_size",
                                     "set_maximizable",
                                     "set_min_size",
                                     "set_minimizable",
                                     "set_overlay_icon",
                                     "set_position",
                                     "set_progress_bar",
                                     "set_resizable",
                                     "set_shadow",
                                     "set_simple_fullscreen",
                                     "set_size",
                                     "set_size_constraints",
                                     "set_skip_taskbar",
                                     "set_theme",
                                     "set_title",
                                     "set_title_bar_style",
                                     "set_visible_on_all_workspaces",
                                     "show",
                                     "start_dragging",
                                     "start_resize_dragging",
                                     "toggle_maximize",
                                     "unmaximize",
                                     "unminimize"}) {
        commands.push_back(command);
    }
    return {"core:window", std::move(commands), std::move(defaults)};
}
inline bridge::acl::FamilyVocabulary webview_vocabulary() {
    return {"core:webview",
            {"clear_all_browsing_data", "create_webview", "create_webview_window",
             "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
             "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
             "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
             "webview_hide", "webview_position", "webview_show", "webview_size"},
            {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}};
}

std::unique_ptr<bridge::CommandFamily> make_window_family(bridge::ShellServices& shell);
std::unique_ptr<bridge::CommandFamily> make_webview_family(bridge::ShellServices& shell);

} // namespace velta::commands
