/*
 * Makes the settings record from the build inputs and writes a window entry as JSON.
 * make_app_settings gets its single window from program_window_settings, which checks the start
 * address, then the proxy, then the web data store, and stops at the first malformed one.
 * Optionals left unset in the record become null in to_json, so the set of keys is the same for
 * every window. The functions share no mutable state.
 */
#include "config/settings.hpp"

#include "config/build_values.hpp"

#include <utility>

namespace velta::config {

WebviewUrl WebviewUrl::app_path(std::string local_path) {
    WebviewUrl url;
    url.kind = Kind::app;
    url.path = std::move(local_path);
    return url;
}

Result<WebviewUrl> WebviewUrl::parse(std::string_view text) {
    auto parsed = web::parse_url(text);
    if (!parsed) {
        return fail("invalid URL `" + std::string(text) + "`: " + parsed.error().message);
    }
    WebviewUrl url;
    // The match is exact and expects a lower-case scheme; whatever else parses, a file address for
    // instance, becomes custom_protocol.
    url.kind = parsed->scheme == "http" || parsed->scheme == "https" ? Kind::external
                                                                     : Kind::custom_protocol;
    url.url = std::move(*parsed);
    return url;
}

std::string WebviewUrl::text() const {
    // The second test keeps a hand-built value whose kind is not app but whose url is unset from
    // dereferencing an empty optional; it gives the path instead, empty by default.
    if (kind == Kind::app || !url) {
        return path;
    }
    return url->href();
}

namespace {

// Writes an absent value as null and passes a present one to `convert`, which is never called
// without a value. Types the JSON library cannot convert by itself, such as the enums and structs
// here, need this form.
template <typename T, typename F>
nlohmann::ordered_json optional_json(const std::optional<T>& value, F&& convert) {
    if (!value) {
        return nullptr;
    }
    return convert(*value);
}

// For types the JSON library converts directly: strings, numbers, booleans and byte arrays.
template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
    return optional_json(value, [](const T& v) { return nlohmann::ordered_json(v); });
}

nlohmann::ordered_json color_json(const Color& c) {
    return nlohmann::ordered_json::array({c.red, c.green, c.blue, c.alpha});
}

std::string_view theme_name(Theme theme) {
    return theme == Theme::dark ? "Dark" : "Light";
}

std::string_view title_bar_style_name(TitleBarStyle style) {
    // There is no default label, so compilers that check switches over enums can point out a newly
    // added enumerator. The visible case leaves the switch and shares the final return.
    switch (style) {
    case TitleBarStyle::transparent:
        return "Transparent";
    case TitleBarStyle::overlay:
        return "Overlay";
    case TitleBarStyle::visible:
        break;
    }
    return "Visible";
}

std::string_view throttling_name(BackgroundThrottling value) {
    switch (value) {
    case BackgroundThrottling::disabled:
        return "disabled";
    case BackgroundThrottling::suspend:
        return "suspend";
    case BackgroundThrottling::throttle:
        break;
    }
    return "throttle";
}

} // namespace

// Keys are written in the order of the statements below, because ordered_json keeps insertion
// order; a new field therefore belongs at the same place here as in the struct. Plain fields are
// written even when they hold their default.
nlohmann::ordered_json to_json(const WindowSettings& s) {
    using json = nlohmann::ordered_json;
    json j = json::object();
    j["label"] = s.label;
    j["create"] = s.create;
    j["url"] = s.url.text();
    j["userAgent"] = optional_json(s.user_agent);
    j["dragDropEnabled"] = s.drag_drop_enabled;
    j["center"] = s.center;
    j["x"] = optional_json(s.x);
    j["y"] = optional_json(s.y);
    j["width"] = s.width;
    j["height"] = s.height;
    j["minWidth"] = optional_json(s.min_width);
    j["minHeight"] = optional_json(s.min_height);
    j["maxWidth"] = optional_json(s.max_width);
    j["maxHeight"] = optional_json(s.max_height);
    // Either a bare boolean or an object: a margin of 10 by 20 becomes {"width": 10.0, "height":
    // 20.0}. The variant has two alternatives, so a value that is not a bool is read as the
    // margin.
    j["preventOverflow"] = optional_json(s.prevent_overflow, [](const PreventOverflow& p) {
        if (const auto* flag = std::get_if<bool>(&p)) {
            return json(*flag);
        }
        const auto& margin = std::get<OverflowMargin>(p);
        return json{{"width", margin.width}, {"height", margin.height}};
    });
    j["resizable"] = s.resizable;
    j["maximizable"] = s.maximizable;
    j["minimizable"] = s.minimizable;
    j["closable"] = s.closable;
    j["title"] = s.title;
    j["fullscreen"] = s.fullscreen;
    j["focus"] = s.focus;
    j["focusable"] = s.focusable;
    j["transparent"] = s.transparent;
    j["maximized"] = s.maximized;
    j["visible"] = s.visible;
    j["decorations"] = s.decorations;
    j["alwaysOnBottom"] = s.always_on_bottom;
    j["alwaysOnTop"] = s.always_on_top;
    j["visibleOnAllWorkspaces"] = s.visible_on_all_workspaces;
    j["contentProtected"] = s.content_protected;
    j["skipTaskbar"] = s.skip_taskbar;
    j["windowClassname"] = optional_json(s.window_classname);
    j["theme"] = optional_json(s.theme, [](Theme t) { return json(theme_name(t)); });
    j["titleBarStyle"] = title_bar_style_name(s.title_bar_style);
    j["trafficLightPosition"] =
        optional_json(s.traffic_light_position, [](const LogicalPosition& p) {
            return json{{"x", p.x}, {"y", p.y}};
        });
    j["hiddenTitle"] = s.hidden_title;
    j["acceptFirstMouse"] = s.accept_first_mouse;
    j["tabbingIdentifier"] = optional_json(s.tabbing_identifier);
    j["additionalBrowserArgs"] = optional_json(s.additional_browser_args);
    j["shadow"] = s.shadow;
    j["windowEffects"] = optional_json(s.window_effects, [](const WindowEffects& e) {
        // A nested absent value is null too, so an effects object has all four keys whenever it is
        // present. The colour is an array of red, green, blue and alpha, each 0 to 255.
        return json{{"effects", e.effects},
                    {"state", optional_json(e.state)},
                    {"radius", optional_json(e.radius)},
                    {"color", optional_json(e.color, color_json)}};
    });
    j["incognito"] = s.incognito;
    j["parent"] = optional_json(s.parent);
    j["proxyUrl"] = optional_json(s.proxy_url, [](const web::Url& u) { return json(u.href()); });
    j["zoomHotkeysEnabled"] = s.zoom_hotkeys_enabled;
    j["browserExtensionsEnabled"] = s.browser_extensions_enabled;
    j["useHttpsScheme"] = s.use_https_scheme;
    j["devtools"] = optional_json(s.devtools);
    j["backgroundColor"] = optional_json(s.background_color, color_json);
    j["backgroundThrottling"] = optional_json(
        s.background_throttling, [](BackgroundThrottling t) { return json(throttling_name(t)); });
    j["javascriptDisabled"] = s.javascript_disabled;
    j["allowLinkPreview"] = s.allow_link_preview;
    j["disableInputAccessoryView"] = s.disable_input_accessory_view;
    j["dataDirectory"] = optional_json(s.data_directory);
    // Written as an array of 16 numbers, not as the hex text it was parsed from.
    j["dataStoreIdentifier"] = optional_json(s.data_store_identifier);
    j["scrollBarStyle"] =
        s.scroll_bar_style == ScrollBarStyle::fluent_overlay ? "fluentOverlay" : "default";
    j["activityName"] = optional_json(s.activity_name);
    j["createdByActivityName"] = optional_json(s.created_by_activity_name);
    j["requestedBySceneIdentifier"] = optional_json(s.requested_by_scene_identifier);
    j["generalAutofillEnabled"] = s.general_autofill_enabled;
    return j;
}

namespace {

// 32 hex digits as 16 bytes.
std::optional<std::array<std::uint8_t, 16>> store_identifier(std::string_view hex) {
    std::array<std::uint8_t, 16> bytes{};
    // Checking for exactly 32 characters first keeps both indexes in the loop below in range, the
    // last being 31.
    if (hex.size() != bytes.size() * 2) {
        return std::nullopt;
    }
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        // Marks a character that is not a hex digit; the loop must test for it before shifting and
        // combining the two halves.
        return -1;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[(2 * i) + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit of a pair is the high half: "3f" gives 3 and 15, so (3 << 4) | 15 = 63.
        bytes[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return bytes;
}

} // namespace

// web_data_store is not set here and stays empty, which selects the default persistent store.
BuildInputs compiled_build_inputs() {
    return BuildInputs{
        .workspace_url = build::workspace_url,
        .identifier = build::identifier,
        .proxy_url = build::proxy_url,
    };
}

Result<WindowSettings> program_window_settings(const BuildInputs& inputs) {
    auto url = WebviewUrl::parse(inputs.workspace_url);
    if (!url) {
        return std::unexpected(url.error());
    }
    WindowSettings window;
    window.label = "main";
    window.title = "VELTA";
    window.width = 1280.0;
    window.height = 860.0;
    window.url = std::move(*url);
    // Empty means no proxy, so it must be caught before parsing; proxy_url then stays unset.
    if (!inputs.proxy_url.empty()) {
        auto proxy = web::parse_url(inputs.proxy_url);
        if (!proxy) {
            return fail("invalid proxy URL `" + std::string(inputs.proxy_url) +
                        "`: " + proxy.error().message);
        }
        window.proxy_url = std::move(*proxy);
    }
    // The word must match exactly, in lower case. Incognito and a named store exclude each other
    // here: one branch sets the flag, the other the identifier, and empty text sets neither.
    if (inputs.web_data_store == "incognito") {
        window.incognito = true;
    } else if (!inputs.web_data_store.empty()) {
        auto identifier = store_identifier(inputs.web_data_store);
        if (!identifier) {
            return fail("invalid web data store `" + std::string(inputs.web_data_store) +
                        "`: expected incognito or 32 hex digits");
        }
        window.data_store_identifier = *identifier;
    }
    return window;
}

// Fails only when the window entry does; the remaining fields are fixed values or copies. The
// identifier is copied into a string, so the record does not depend on the text behind the inputs.
Result<AppSettings> make_app_settings(const BuildInputs& inputs) {
    auto window = program_window_settings(inputs);
    if (!window) {
        return std::unexpected(window.error());
    }
    AppSettings settings;
    settings.product_name = "VELTA";
    // build_context parses this text as a semantic version, so a value that is not one makes
    // start-up fail there, not here.
    settings.version = "0.1.0";
    settings.identifier = std::string(inputs.identifier);
    settings.app.windows.push_back(std::move(*window));
    settings.bundle.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.png"};
    return settings;
}

} // namespace velta::config
