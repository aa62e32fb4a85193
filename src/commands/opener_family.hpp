#pragma once

// The `opener` family: hands URLs and files to the desktop (the user's default applications and
// the file manager). Commands are listed in README.md. The program registers it before the
// shell exists; it reads its settings and the application identifier when it is initialised.

#include "bridge/acl/catalogue.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/page_scripts.hpp"
#include "commands/opener_launch.hpp"
#include "commands/opener_scope.hpp"
#include "host/launcher.hpp"

#include <memory>
#include <string_view>
#include <utility>

namespace velta::commands {

inline constexpr std::string_view opener_family_name = "opener";
// The command a page's new-window link goes through, and the context menu's browser item too.
inline constexpr std::string_view open_url_command = "plugin:opener|open_url";

// The links that leave the window for the user's default application rather than navigating
// it: http, https, mailto and tel (an absolute URL; anything that does not parse is not one).
bool opens_outside(std::string_view url);

class OpenerFamily final : public bridge::TableFamily {
public:
    // `environment` places the base directories that path entries may start with.
    OpenerFamily(std::shared_ptr<host::Launcher> launcher, DirectoryEnvironment environment);

    [[nodiscard]] std::string_view name() const override { return opener_family_name; }
    // Clicks on links that leave the application go to open_url.
    [[nodiscard]] std::string page_script(std::string_view /*os_name*/) const override {
        return bridge::opener_click_script();
    }
    // Reads the family's settings (a malformed entry stops start-up) and the identifier.
    Result<void> initialise(bridge::ShellServices& shell) override;

private:
    [[nodiscard]] bridge::BridgeAnswer open_url(bridge::Invocation& call) const;
    [[nodiscard]] bridge::BridgeAnswer open_path(bridge::Invocation& call) const;
    [[nodiscard]] bridge::BridgeAnswer reveal_item_in_dir(bridge::Invocation& call) const;
    [[nodiscard]] Result<OpenerScope> scope(const bridge::Invocation& call) const;
    // Runs the launcher for `target` and answers null, or the failure the page sees.
    [[nodiscard]] bridge::BridgeAnswer launch(std::string_view target,
                                              std::optional<std::string_view> with) const;

    std::shared_ptr<host::Launcher> m_launcher;
    // Written by initialise, read-only once commands run.
    DirectoryContext m_directories;
    OpenerSettings m_settings;
};

// The family with the system's launcher (or the one given) and the process's environment.
// The family's permission vocabulary, `opener`: by default `open_url` and `reveal_item_in_dir`,
// and `allow-default-urls`, the scope of mailto:, tel:, http: and https: addresses.
inline bridge::acl::FamilyVocabulary opener_vocabulary() {
    bridge::acl::Scope scope;
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        scope.allow.emplace_back(bridge::acl::AclValue::Map{{"url", bridge::acl::AclValue(url)}});
    }
    return {"opener",
            {"open_path", "open_url", "reveal_item_in_dir"},
            {"open_url", "reveal_item_in_dir"},
            {bridge::acl::Permission{"allow-default-urls", {}, {}, std::move(scope)}}};
}

std::unique_ptr<bridge::CommandFamily>
make_opener_family(std::shared_ptr<host::Launcher> launcher = host::system_launcher());

} // namespace velta::commands
