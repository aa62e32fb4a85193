#pragma once

// The `resources` family: the page closes an object the shell holds for it.

#include "bridge/acl/catalogue.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/services.hpp"

#include <memory>
#include <string_view>

namespace velta::commands {

inline constexpr std::string_view resources_family_name = "resources";

class ResourcesFamily final : public bridge::TableFamily {
public:
    explicit ResourcesFamily(bridge::ShellServices& shell);
    [[nodiscard]] std::string_view name() const override { return resources_family_name; }

private:
    bridge::ShellServices& m_shell;
};

// The family's permission vocabulary, `core:resources`. Every command granted by default.
inline bridge::acl::FamilyVocabulary resources_vocabulary() {
    return bridge::acl::granted_by_default("core:resources", {"close"});
}

std::unique_ptr<bridge::CommandFamily> make_resources_family(bridge::ShellServices& shell);

} // namespace velta::commands
