#pragma once

// The scripts that give every top-level document its bridge: the ordered list the web view
// injects at document start, built from the .js files under bridge/js/ (embedded at build
// time) with this run's values written in.
//
// Everything here is pure text assembly: callable from any thread, no shared state, except
// make_invoke_key, which reads the system's random source (also thread-safe).

#include "bridge/channel_names.hpp"
#include "host/webview.hpp"
#include "support/error.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velta::bridge {

// A value as a page-script expression: JSON.parse over a single-quoted literal holding the
// compact JSON text, with every backslash and apostrophe escaped by a backslash. Large values
// parse faster this way than as object literals. Invalid UTF-8 in strings becomes U+FFFD.
std::string js_template_value(const nlohmann::json& value);

// A fresh invoke key: 16 bytes from the system's random source, Z85-encoded (20 characters).
// Fails with the source's description when the random source does.
Result<std::string> make_invoke_key();

// The event delivery function every document gets with the core bundle.
std::string event_delivery_script();

// The family page scripts as the families contribute them (not yet wrapped; see
// PageScriptInputs::family_scripts).
std::string opener_click_script();
// `os_name` picks the separator and list delimiter: "\" and ";" for "windows", "/" and ":"
// otherwise.
std::string path_family_script(std::string_view os_name);
std::string event_family_script();
std::string window_drag_script(std::string_view os_name);
std::string webview_print_script();

// What the built-in families declare as their page scripts, in their registration order: opener
// (link clicks), path, event, window (drag regions), web view (print); for tests that run the
// scripts without a shell.
std::vector<std::string> builtin_family_scripts(std::string_view os_name);

struct PageScriptInputs {
    // Written into the transport; the shell checks it on every call.
    std::string invoke_key;
    // The platform the scripts behave for: "linux" on the gtk host, "macos" where the page
    // should act as on a Mac. The scripts also know "windows" and "android".
    std::string os_name;
    // The scheme of the http form of private-scheme URLs, on platforms that need one.
    bool use_https_scheme = false;
    // The security pattern object, deeply frozen in the page.
    nlohmann::json pattern = {{"pattern", "brownfield"}};
    // Freeze Object.prototype before the core runs.
    bool freeze_prototype = false;
    // The last part of the core bundle, inserted as it is.
    std::string event_initialisation = event_delivery_script();
    // One script per family that has one, in registration order; each is wrapped in an
    // immediately-run function.
    std::vector<std::string> family_scripts;
    bool zoom_hotkeys_enabled = false;
    // The labels the page reads from its metadata.
    std::string window_label = "main";
    std::string webview_label = "main";
};

// The core bundle's parts with the values written in, in the order the bundle runs them.
// `freeze_prototype` is empty when switched off.
struct CoreBundleParts {
    std::string freeze_prototype;
    std::string pattern;
    std::string dispatcher;
    std::string core;
    std::string event_initialisation;
};

CoreBundleParts core_bundle_parts(const PageScriptInputs& inputs);

// The scripts to inject, in order: message-handler shim, bootstrap, transport, metadata, core
// bundle, the family scripts, and the zoom keys when enabled. All run in the main frame only.
std::vector<host::InitScript> build_init_scripts(const PageScriptInputs& inputs);

} // namespace velta::bridge
