/*
 * Passes both questions to the opener's commands, so what is offered and what is opened follow one
 * set of rules; the link travels as the call's "url" argument.
 */
#include "app/browser_link.hpp"

#include "commands/opener_family.hpp"

namespace velta::app {

bool offers_browser_open(std::string_view link_url) {
    return commands::opens_outside(link_url);
}

void open_in_browser(bridge::Bridge* bridge, const std::string& webview_label,
                     const std::string& document_url, const std::string& link_url) {
    if (bridge != nullptr) {
        bridge->invoke_for_document(webview_label, document_url,
                                    std::string(commands::open_url_command), {{"url", link_url}});
    }
}

} // namespace velta::app
