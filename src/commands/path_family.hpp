#pragma once

// The `path` family: well-known directories and text operations on paths. Commands are listed
// in README.md. The page's `plugins.path` constants come from the bridge's page scripts.

#include "bridge/acl/catalogue.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/page_scripts.hpp"
#include "bridge/services.hpp"
#include "commands/base_dirs.hpp"
#include "commands/path_ops.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velta::commands {

inline constexpr std::string_view path_family_name = "path";

class PathFamily final : public bridge::TableFamily {
public:
    PathFamily(std::string identifier, DirectoryConvention convention,
               DirectoryEnvironment environment, CurrentDirectory current_directory);
    [[nodiscard]] std::string_view name() const override { return path_family_name; }
    // `plugins.path`: the separator and list delimiter.
    [[nodiscard]] std::string page_script(std::string_view os_name) const override {
        return bridge::path_family_script(os_name);
    }

private:
    bridge::BridgeAnswer resolve_directory(bridge::Invocation& call) const;

    std::string m_identifier;
    DirectoryConvention m_convention;
    DirectoryEnvironment m_environment;
    CurrentDirectory m_current_directory;
};

// The family with this platform's directory convention and the process's own environment.
// The family's permission vocabulary, `core:path`. Every command granted by default.
inline bridge::acl::FamilyVocabulary path_vocabulary() {
    return bridge::acl::granted_by_default("core:path",
                                           {"basename", "dirname", "extname", "is_absolute", "join",
                                            "normalize", "resolve", "resolve_directory"});
}

std::unique_ptr<bridge::CommandFamily> make_path_family(bridge::ShellServices& shell);

} // namespace velta::commands
