/*
 * Turns a window's settings, together with the schemes, scripts and download desk registered with
 * the shell, into the description a host builds a web view from. It also gathers the
 * settings-based part of the page script inputs, to which the shell adds the key, labels and
 * family scripts. Neither function keeps state, so each call reflects the settings and
 * registrations it is given.
 */
#include "app/webview_description.hpp"

#include "bridge/acl/grant_table.hpp"
#include "config/build_values.hpp"

namespace velta::app {

namespace {

std::optional<std::string> start_url(const config::WebviewUrl& url) {
    switch (url.kind) {
    case config::WebviewUrl::Kind::app:
        // Joins with exactly one slash: "index.html" and "/index.html" both become the local
        // origin followed by "/index.html", and an empty path gives its root.
        return std::string(local_origin) + (url.path.starts_with('/') ? url.path : "/" + url.path);
    case config::WebviewUrl::Kind::external:
    case config::WebviewUrl::Kind::custom_protocol:
        return url.text();
    }
    return std::nullopt;
}

} // namespace

host::WebviewSpec describe_webview(const config::AppSettings& settings,
                                   const config::WindowSettings& window,
                                   const WebviewMakers& makers) {
    host::WebviewSpec spec;
    spec.label = window.label;
    spec.url = start_url(window.url);
    spec.incognito = window.incognito;
    spec.data_store_identifier = window.data_store_identifier;
    // Computed before the loop because each scheme's handler is made for this one web view, from
    // its label and the origin of its start address.
    const std::string origin = host::webview_origin(spec.url.value_or(""));
    for (const auto& [name, make_handler] : makers.schemes) {
        spec.schemes.push_back({name, make_handler(spec.label, origin)});
    }
    if (makers.init_scripts) {
        spec.init_scripts = makers.init_scripts(window.label);
    }
    spec.message_handler = "ipc";
    spec.javascript_disabled = window.javascript_disabled;
    spec.user_agent = window.user_agent;
    if (window.proxy_url) {
        spec.proxy_url = window.proxy_url->href();
    }
    spec.drag_drop_enabled = window.drag_drop_enabled;
    if (window.background_color) {
        spec.background_rgba = config::packed_rgba(*window.background_color);
    }
    spec.trusted_certificate_pem = std::string(config::build::trusted_cert_pem);
    // The pages the grant table admits are the application's own: they may notify and read
    // the clipboard.
    spec.own_origins = {std::string(local_origin)};
    // With no workspace host in the settings, the local origin stays the only entry.
    if (auto host = bridge::acl::workspace_host(settings)) {
        for (std::string& remote : bridge::acl::program_remote_origins(*host)) {
            spec.own_origins.push_back(std::move(remote));
        }
    }
    // Copied rather than moved, since the same makers describe later web views too.
    spec.downloads = makers.downloads;
    return spec;
}

bridge::PageScriptInputs page_script_settings(const config::AppSettings& settings,
                                              const std::string& webview_label) {
    bridge::PageScriptInputs inputs;
    for (const auto& window : settings.app.windows) {
        // With no matching window the zoom setting keeps its default; if several share the label,
        // the last one counts.
        if (window.label == webview_label) {
            inputs.zoom_hotkeys_enabled = window.zoom_hotkeys_enabled;
        }
    }
    inputs.freeze_prototype = settings.app.security.freeze_prototype;
    inputs.pattern = {{"pattern", settings.app.security.isolation_pattern}};
    return inputs;
}

} // namespace velta::app
