/*
 * Assembles the scripts that a web view runs at document start by filling placeholders in the
 * embedded JavaScript sources. Values pass through `js_template_value`, which turns them into
 * script expressions, and `render` puts them into the templates. `core_bundle_parts` renders the
 * pieces of the core bundle first, and `build_init_scripts` then inserts them into the bundle and
 * lines up all scripts in the order they must run. Nothing is kept between calls.
 */
#include "bridge/page_scripts.hpp"

#include "bridge/page_script_sources.hpp"
#include "support/random.hpp"
#include "support/z85.hpp"

#include <array>
#include <cstddef>
#include <map>
#include <utility>

namespace velta::bridge {

namespace {

// Placeholders in the .js files: __TEMPLATE_<name>__ takes a js_template_value, __RAW_<name>__
// a script text as it is. Both are plain identifiers, so the files stay valid JavaScript.
using Values = std::map<std::string, std::string, std::less<>>;

// One pass over the template: inserted values are never scanned again, so a value that happens
// to contain placeholder-like text stays as it is. Unknown placeholders are left in place.
std::string render(std::string_view text, const Values& values) {
    // Each round finds the nearest placeholder, copies the text before it, then writes its value.
    // When no complete placeholder is left, the loop ends and the remaining text is copied
    // unchanged.
    constexpr std::array<std::string_view, 2> prefixes = {"__TEMPLATE_", "__RAW_"};
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = std::string_view::npos;
        std::size_t prefix_size = 0;
        for (const auto prefix : prefixes) {
            const std::size_t found = text.find(prefix, pos);
            // `npos` is the largest `size_t`, so a prefix that does not occur never wins this
            // comparison, and the earlier of two hits does.
            if (found < start) {
                start = found;
                prefix_size = prefix.size();
            }
        }
        if (start == std::string_view::npos) {
            break;
        }
        // The search starts behind the prefix so that the prefix's own underscores are not taken
        // for the end. For "__TEMPLATE_sep__" at 0 the prefix is 11 long, `end` is 14 and the
        // token is 16 characters. A placeholder name therefore cannot contain a double underscore
        // itself.
        const std::size_t end = text.find("__", start + prefix_size);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view token = text.substr(start, end + 2 - start);
        out.append(text.substr(pos, start - pos));
        if (const auto value = values.find(token); value != values.end()) {
            out.append(value->second);
        } else {
            out.append(token);
        }
        pos = end + 2;
    }
    out.append(text.substr(pos));
    return out;
}

// The function gives each family script its own scope, so its `var` and function declarations do
// not become globals of the page or collide with another family's.
std::string wrap_family_script(const std::string& script) {
    std::string out = "(function () { ";
    out += script;
    // A script whose last line is a // comment would otherwise swallow the closing text.
    if (!script.empty() && script.back() != '\n') {
        out += '\n';
    }
    out += " })();";
    return out;
}

host::InitScript main_frame(std::string source) {
    return host::InitScript{.source = std::move(source), .main_frame_only = true};
}

} // namespace

std::string js_template_value(const nlohmann::json& value) {
    // The arguments ask for compact output with non-ASCII text left as UTF-8. The `replace`
    // handler matters because the default one throws on invalid UTF-8.
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out = "JSON.parse('";
    out.reserve(text.size() + 16);
    for (const char c : text) {
        // The text is read twice in the page, first as a string literal and then as JSON. A single
        // backslash is `"\\"` in JSON and is written here as `"\\\\"`; the literal gives back
        // `"\\"`, and JSON.parse gives the one backslash. Line breaks need no handling, since JSON
        // text already holds them as escapes.
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    out += "')";
    return out;
}

Result<std::string> make_invoke_key() {
    std::array<std::byte, 16> bytes{};
    if (auto filled = fill_random(bytes); !filled) {
        return std::unexpected(filled.error());
    }
    // 16 bytes are four whole Z85 blocks: encoding cannot fail.
    return z85_encode(bytes);
}

std::string event_delivery_script() {
    return std::string(page_js::event_delivery);
}

std::string opener_click_script() {
    return std::string(page_js::opener_click);
}

std::string path_family_script(std::string_view os_name) {
    const bool windows = os_name == "windows";
    return render(page_js::path,
                  {{"__TEMPLATE_sep__", js_template_value(windows ? "\\" : "/")},
                   {"__TEMPLATE_delimiter__", js_template_value(windows ? ";" : ":")}});
}

std::string event_family_script() {
    return std::string(page_js::event_family);
}

std::string window_drag_script(std::string_view os_name) {
    return render(page_js::drag_region, {{"__TEMPLATE_os_name__", js_template_value(os_name)}});
}

std::string webview_print_script() {
    return std::string(page_js::print);
}

std::vector<std::string> builtin_family_scripts(std::string_view os_name) {
    return {opener_click_script(), path_family_script(os_name), event_family_script(),
            window_drag_script(os_name), webview_print_script()};
}

// The placeholders inside each part must be filled here: `render` does not look into inserted
// values, so once a part is in the bundle, any placeholder left in it would reach the page.
CoreBundleParts core_bundle_parts(const PageScriptInputs& inputs) {
    const std::string os_name = js_template_value(inputs.os_name);
    CoreBundleParts parts;
    if (inputs.freeze_prototype) {
        parts.freeze_prototype = std::string(page_js::freeze_prototype);
    }
    parts.pattern =
        render(page_js::pattern, {{"__TEMPLATE_pattern__", js_template_value(inputs.pattern)}});
    parts.dispatcher = std::string(page_js::dispatcher);
    parts.core =
        render(page_js::core, {{"__TEMPLATE_os_name__", os_name},
                               {"__TEMPLATE_http_scheme__",
                                js_template_value(inputs.use_https_scheme ? "https" : "http")}});
    parts.event_initialisation = inputs.event_initialisation;
    return parts;
}

// The position in the returned list is the order of execution, so a new script belongs after the
// ones it relies on.
std::vector<host::InitScript> build_init_scripts(const PageScriptInputs& inputs) {
    std::vector<host::InitScript> scripts;
    scripts.push_back(main_frame(std::string(page_js::ipc_shim)));
    scripts.push_back(main_frame(std::string(page_js::bootstrap)));
    scripts.push_back(main_frame(
        render(page_js::transport,
               {{"__TEMPLATE_os_name__", js_template_value(inputs.os_name)},
                {"__TEMPLATE_invoke_key__", js_template_value(inputs.invoke_key)},
                {"__TEMPLATE_channel_fetch_command__", js_template_value(channel_fetch_command)},
                {"__RAW_serialize__", std::string(page_js::serialize)}})));
    scripts.push_back(main_frame(
        render(page_js::metadata,
               {{"__TEMPLATE_window_label__", js_template_value(inputs.window_label)},
                {"__TEMPLATE_webview_label__", js_template_value(inputs.webview_label)}})));

    // A part that is switched off is still passed on as an empty string. Leaving out its entry
    // would keep the placeholder's name in the bundle as an unknown identifier.
    CoreBundleParts parts = core_bundle_parts(inputs);
    scripts.push_back(main_frame(
        render(page_js::core_bundle,
               {{"__RAW_freeze_prototype__", std::move(parts.freeze_prototype)},
                {"__RAW_pattern__", std::move(parts.pattern)},
                {"__RAW_dispatcher__", std::move(parts.dispatcher)},
                {"__RAW_core__", std::move(parts.core)},
                {"__RAW_event_initialisation__", std::move(parts.event_initialisation)}})));

    for (const std::string& script : inputs.family_scripts) {
        scripts.push_back(main_frame(wrap_family_script(script)));
    }
    if (inputs.zoom_hotkeys_enabled) {
        scripts.push_back(main_frame(render(
            page_js::zoom_hotkeys, {{"__TEMPLATE_os_name__", js_template_value(inputs.os_name)}})));
    }
    return scripts;
}

} // namespace velta::bridge
