#pragma once

// The page context menu's "Open Link in Browser", on the opener's road: the item is offered
// for the links the opener hands to the desktop, and choosing it is the opener's open_url call
// made for the document the menu was opened on, so the grant table and the opener's scope
// decide as they do for a new-window link the page hands over.

#include "bridge/bridge.hpp"

#include <string>
#include <string_view>

namespace velta::app {

// Whether the item is offered for `link_url`: web, mail and telephone links.
[[nodiscard]] bool offers_browser_open(std::string_view link_url);

// Opens `link_url` through the opener for `document_url` in the web view `webview_label`.
// Nothing happens without a bridge; a refusal is silent (no page asked).
void open_in_browser(bridge::Bridge* bridge, const std::string& webview_label,
                     const std::string& document_url, const std::string& link_url);

} // namespace velta::app
