#pragma once

// The compiled-in settings record. Built once at start-up and read-only afterwards; nothing at
// run time changes it (commands that change a window act on the live window).

#include "support/error.hpp"
#include "web/url.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velta::config {

// The address a web view starts on.
struct WebviewUrl {
    enum class Kind {
        // A path of the application's own local pages, served on the local scheme.
        app,
        // An http(s) address.
        external,
        // An address on one of the shell's private schemes.
        custom_protocol,
    };
    Kind kind = Kind::app;
    // The local path for `app`; unused otherwise.
    std::string path;
    // The parsed address for `external` and `custom_protocol`.
    std::optional<web::Url> url;

    static WebviewUrl app_path(std::string local_path);
    // Parses `text`; http and https give `external`, any other scheme `custom_protocol`.
    static Result<WebviewUrl> parse(std::string_view text);

    // The address as text: the local path, or the URL's serialisation.
    [[nodiscard]] std::string text() const;
};

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluent_overlay };

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct OverflowMargin {
    double width = 0;
    double height = 0;
};
// Either a plain switch or a margin to keep free at the screen's edges.
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
};

// The colour as 0xRRGGBBAA, the form window and web view descriptions carry.
constexpr std::uint32_t packed_rgba(const Color& c) {
    return (std::uint32_t{c.red} << 24U) | (std::uint32_t{c.green} << 16U) |
           (std::uint32_t{c.blue} << 8U) | std::uint32_t{c.alpha};
}

struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
};

// One window entry. Field order is the record's declaration order; every default below is the
// record's own default (the program's values are set by `program_window_settings`).
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    WebviewUrl url = WebviewUrl::app_path("index.html");
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800.0;
    double height = 600.0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<PreventOverflow> prevent_overflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Skiff App";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    std::optional<LogicalPosition> traffic_light_position;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<web::Url> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
    std::optional<BackgroundThrottling> background_throttling;
    bool javascript_disabled = false;
    bool allow_link_preview = true;
    bool disable_input_accessory_view = false;
    std::optional<std::string> data_directory;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
    std::optional<std::string> activity_name;
    std::optional<std::string> created_by_activity_name;
    std::optional<std::string> requested_by_scene_identifier;
    bool general_autofill_enabled = true;
};

// The record's keys (lower camel case) in declaration order, as `to_json` writes them.
nlohmann::ordered_json to_json(const WindowSettings& settings);

struct FileSchemeSettings {
    bool enabled = false;
    std::vector<std::string> allowed_paths;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool freeze_prototype = false;
    bool dangerous_disable_policy_modification = false;
    FileSchemeSettings local_file_scheme;
    std::string isolation_pattern = "brownfield";
    std::vector<std::string> capabilities;
    std::optional<std::map<std::string, std::string>> extra_headers;
};

struct AppSection {
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    bool global_bridge_object = false;
    bool private_transparency_api = false;
    bool linux_desktop_app_id = false;
    std::optional<std::string> tray_icon;
};

struct BuildSettings {
    std::string frontend_dist = "../dist";
    std::optional<std::string> dev_url;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::optional<std::vector<std::string>> features;
    std::optional<std::string> runner;
    bool remove_unused_commands = false;
    std::vector<std::string> additional_watch_folders;
};

struct PackagingSettings {
    std::vector<std::string> icon_files;
    std::optional<std::string> publisher;
    std::optional<std::string> copyright;
    std::optional<std::string> category;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
    std::optional<std::string> homepage;
    std::optional<std::string> license;
    std::optional<std::string> license_file;
    std::optional<std::vector<std::string>> resources;
    std::optional<std::vector<std::string>> file_associations;
    std::optional<std::vector<std::string>> external_binaries;
};

struct AppSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::optional<std::string> schema;
    AppSection app;
    BuildSettings build;
    PackagingSettings bundle;
    // Family name to its settings; empty, so every family runs with its own defaults.
    std::map<std::string, nlohmann::json> plugins;
};

// The build-time inputs the settings are made from.
struct BuildInputs {
    std::string_view workspace_url;
    std::string_view identifier;
    std::string_view proxy_url; // empty: none
    // The window's web data store: empty for the default persistent store, "incognito" for
    // one in memory, or 32 hex digits naming a store of its own. The program uses the default
    // store; test builds also make variants with the others.
    std::string_view web_data_store;
};

// The inputs this binary was built with.
BuildInputs compiled_build_inputs();

// The program's one window entry (label, title, size and address set; all else default).
Result<WindowSettings> program_window_settings(const BuildInputs& inputs);

// The whole settings record. Fails when a compiled-in address does not parse.
Result<AppSettings> make_app_settings(const BuildInputs& inputs);

} // namespace velta::config
