/*
 * Registers the family's one command, which decodes a resource id and asks the shell to close that
 * resource on behalf of the calling web view.
 */
#include "commands/resources_family.hpp"

#include "commands/image.hpp"

namespace velta::commands {

using bridge::BridgeAnswer;
using bridge::Invocation;

ResourcesFamily::ResourcesFamily(bridge::ShellServices& shell) : m_shell(shell) {
    // On the main thread: finding the calling web view's window is main-thread work.
    m_commands.add("close", bridge::RunMode::immediate, [this](Invocation& call) -> BridgeAnswer {
        auto id = bridge::required_argument<bridge::ResourceId>(call, "rid");
        if (!id) {
            return failure_of(id);
        }
        // A web view without a window does not fail here: it passes an empty window label, and the
        // outcome rests on the close call below.
        const std::string window = m_shell.window_of_webview(call.webview_label()).value_or("");
        if (!m_shell.resources().close(*id, call.webview_label(), window)) {
            return BridgeAnswer::failure(invalid_resource_text(*id));
        }
        return BridgeAnswer::json(nullptr);
    });
}

std::unique_ptr<bridge::CommandFamily> make_resources_family(bridge::ShellServices& shell) {
    return std::make_unique<ResourcesFamily>(shell);
}

} // namespace velta::commands
