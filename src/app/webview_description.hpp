#pragma once

// The description every web view is built from: its address from the window's settings, the
// private schemes and initialisation scripts the shell registered, the window's own options
// (proxy, colours, user agent...), and the origins whose pages count as the application's own.
// A function of the settings and the makers; it holds no state.

#include "bridge/page_scripts.hpp"
#include "config/settings.hpp"
#include "host/webview.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velta::app {

// The local scheme's one origin: where a window's application-relative address is served.
inline constexpr std::string_view local_origin = "skiff://localhost";

// A private scheme's handler, made per web view from the web view's label and origin.
using SchemeFactory = std::function<host::SchemeHandler(const std::string& webview_label,
                                                        const std::string& webview_origin)>;
// The initialisation scripts of one web view, made from its label.
using InitScriptMaker = std::function<std::vector<host::InitScript>(const std::string& label)>;

// What the shell registers during assembly for every web view it builds.
struct WebviewMakers {
    // In registration order; each web view gets one handler per scheme.
    std::vector<std::pair<std::string, SchemeFactory>> schemes;
    // None when unset: the web view starts with no scripts.
    InitScriptMaker init_scripts;
    // What every web view's downloads use; empty: nothing is saved.
    host::DownloadDesk downloads;
};

// The description of the web view of the window `window`.
host::WebviewSpec describe_webview(const config::AppSettings& settings,
                                   const config::WindowSettings& window,
                                   const WebviewMakers& makers);

// The page-script inputs the settings decide for the web view `webview_label`: the zoom keys of
// its window entry, the prototype freeze and the security pattern. The caller adds the key,
// platform, family scripts and labels.
bridge::PageScriptInputs page_script_settings(const config::AppSettings& settings,
                                              const std::string& webview_label);

} // namespace velta::app
