#include "bridge/acl/catalogue.hpp"

namespace velta::bridge::acl {

namespace {

constexpr std::string_view core_prefix = "core:";

FamilyVocabulary whole(std::string_view key, std::vector<std::string_view> commands) {
    FamilyVocabulary vocabulary{key, std::move(commands), {}};
    vocabulary.defaults = vocabulary.commands;
    return vocabulary;
}

std::vector<FamilyVocabulary> make_vocabularies(TestCommands test_commands) {
    const std::vector<std::string_view> window_defaults = {
        "activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"};
    std::vector<std::string_view> window_commands = window_defaults;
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
        window_commands.push_back(command);
    }

    std::vector<FamilyVocabulary> out;
    out.push_back(whole("core:path", {"basename", "dirname", "extname", "is_absolute", "join",
                                      "normalize", "resolve", "resolve_directory"}));
    out.push_back(whole("core:event", {"emit", "emit_to", "listen", "unlisten"}));
    out.push_back({"core:window", std::move(window_commands), window_defaults});
    out.push_back(
        {"core:webview",
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
          "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
          "set_webview_background_color", "set_webview_focus", "set_webview_position",
          "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
          "webview_position", "webview_show", "webview_size"},
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}});
    out.push_back({"core:app",
                   {"app_hide", "app_show", "bundle_type", "default_window_icon",
                    "fetch_data_store_identifiers", "identifier", "name", "register_listener",
                    "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
                    "supports_multiple_windows", "skiff_version", "version"},
                   {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                    "supports_multiple_windows", "skiff_version", "version"}});
    out.push_back(whole("core:image", {"from_bytes", "from_path", "new", "rgba", "size"}));
    out.push_back(whole("core:resources", {"close"}));
    out.push_back(whole("core:menu", {"append",
                                      "create_default",
                                      "get",
                                      "insert",
                                      "is_checked",
                                      "is_enabled",
                                      "items",
                                      "new",
                                      "popup",
                                      "prepend",
                                      "remove",
                                      "remove_at",
                                      "set_accelerator",
                                      "set_as_app_menu",
                                      "set_as_help_menu_for_nsapp",
                                      "set_as_window_menu",
                                      "set_as_windows_menu_for_nsapp",
                                      "set_checked",
                                      "set_enabled",
                                      "set_icon",
                                      "set_text",
                                      "text"}));
    out.push_back(
        whole("core:tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                            "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                            "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}));
    out.push_back({"opener",
                   {"open_path", "open_url", "reveal_item_in_dir"},
                   {"open_url", "reveal_item_in_dir"}});
    if (test_commands == TestCommands::included) {
        out.push_back(whole("test", {"echo", "echo_task", "stream", "unhandled_keys"}));
    }
    return out;
}

std::string dashed(std::string_view prefix, std::string_view command) {
    std::string out(prefix);
    for (char c : command) {
        out.push_back(c == '_' ? '-' : c);
    }
    return out;
}

constexpr std::string_view default_urls_identifier = "allow-default-urls";

Permission default_urls_permission() {
    Scope scope;
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        scope.allow.emplace_back(AclValue::Map{{"url", AclValue(url)}});
    }
    return Permission{std::string(default_urls_identifier), {}, {}, std::move(scope)};
}

} // namespace

const std::vector<FamilyVocabulary>& family_vocabularies(TestCommands test_commands) {
    static const std::vector<FamilyVocabulary> without = make_vocabularies(TestCommands::excluded);
    static const std::vector<FamilyVocabulary> with = make_vocabularies(TestCommands::included);
    return test_commands == TestCommands::included ? with : without;
}

std::string allow_identifier(std::string_view command) {
    return dashed("allow-", command);
}

std::string deny_identifier(std::string_view command) {
    return dashed("deny-", command);
}

std::string_view family_name_of(std::string_view family_key) {
    return family_key.starts_with(core_prefix) ? family_key.substr(core_prefix.size()) : family_key;
}

PermissionCatalogue make_permission_catalogue(TestCommands test_commands) {
    PermissionCatalogue catalogue;
    PermissionSet core_default{"default", "", {}};
    for (const FamilyVocabulary& vocabulary : family_vocabularies(test_commands)) {
        FamilyPermissions family;
        for (std::string_view command : vocabulary.commands) {
            std::string allow = allow_identifier(command);
            std::string deny = deny_identifier(command);
            family.permissions.emplace(allow, Permission{allow, {std::string(command)}, {}, {}});
            family.permissions.emplace(deny, Permission{deny, {}, {std::string(command)}, {}});
        }
        PermissionSet defaults{"default", "", {}};
        for (std::string_view command : vocabulary.defaults) {
            defaults.permissions.push_back(allow_identifier(command));
        }
        if (vocabulary.family_key == "opener") {
            family.permissions.emplace(default_urls_identifier, default_urls_permission());
            defaults.permissions.emplace_back(default_urls_identifier);
        }
        family.default_set = std::move(defaults);
        if (vocabulary.family_key.starts_with(core_prefix)) {
            core_default.permissions.push_back(std::string(vocabulary.family_key) + ":default");
        }
        catalogue.families.emplace(std::string(vocabulary.family_key), std::move(family));
    }
    catalogue.families.emplace("core", FamilyPermissions{std::move(core_default), {}});
    return catalogue;
}

} // namespace velta::bridge::acl
