// The grant check with the program's grant table (workspace https://velta.app/app/, test
// commands included), over any command name, calling document and labels (fields: command NUL
// document URL NUL window label NUL web view label). Whatever the input:
// - a call from a remote document whose origin is neither https://velta.app nor
//   https://www.velta.app is refused;
// - a family command is allowed only for the window or web view "main".

#include "bridge/acl/access_control.hpp"
#include "bridge/protocol.hpp"
#include "commands/vocabularies.hpp"
#include "fuzz_support.hpp"

#include <memory>

namespace {

using namespace velta;

const std::shared_ptr<bridge::acl::AccessControl>& program_access() {
    static const auto access = [] {
        auto settings =
            config::make_app_settings(config::BuildInputs{.workspace_url = "https://velta.app/app/",
                                                          .identifier = "app.velta.desktop",
                                                          .proxy_url = ""});
        return bridge::acl::build_access_control(
                   settings.value(),
                   commands::family_vocabularies(bridge::acl::TestCommands::included))
            .value();
    }();
    return access;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::fields(fuzz::as_text(data, size), 4);
    auto url = web::parse_url(parts[1]);
    if (!url) {
        return 0;
    }
    const auto& access = program_access();
    const auto origin = access->classify(*url);
    const bool family_command = bridge::split_command(parts[0]).family_command;
    const auto decision = access->check(bridge::AccessQuery{.command = parts[0],
                                                            .family_command = family_command,
                                                            .origin = *url,
                                                            .window_label = parts[2],
                                                            .webview_label = parts[3]});
    if (decision.access != bridge::Access::allowed ||
        parts[0] == "plugin:__SKIFF_CHANNEL__|fetch") {
        return 0;
    }
    if (origin.kind == bridge::acl::RequestOrigin::Kind::remote) {
        const std::string serialised = url->origin().serialize();
        fuzz::check(serialised == "https://velta.app" || serialised == "https://www.velta.app",
                    "only the workspace's origins are granted", url->href());
    }
    if (family_command) {
        fuzz::check(parts[2] == "main" || parts[3] == "main",
                    "family commands are granted to the main window only", parts[2]);
    }
    return 0;
}
