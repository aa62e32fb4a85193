// Every family the shell registers against the permission catalogue: each of its commands can
// be granted (the catalogue has the family's allow and deny permissions for it), and each command
// the catalogue names for the family is one the family has, but for those left out on purpose.

#include "bridge/acl/catalogue.hpp"
#include "commands/opener_family.hpp"
#include "commands/vocabularies.hpp"
#include "config/build_values.hpp"
#include "shell_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>

namespace velta {
namespace {

using Pair = std::pair<std::string, std::string>; // family, command

// Catalogued, but not in this shell's families (src/commands/README.md says why for each): a
// call is answered "Command <name> not found" once the grant check lets it through.
const std::set<Pair> left_out = {
    {"app", "app_hide"},
    {"app", "app_show"},
    {"app", "fetch_data_store_identifiers"},
    {"app", "register_listener"},
    {"app", "remove_data_store"},
    {"app", "remove_listener"},
    {"app", "set_app_theme"},
    {"app", "set_dock_visibility"},
    {"window", "activity_name"},
    {"window", "scene_identifier"},
    {"window", "set_overlay_icon"},
    {"webview", "internal_toggle_devtools"},
};
// Families whose commands need no grant.
const std::set<std::string> ungated = {"__SKIFF_CHANNEL__"};
// Catalogued so that grants naming them resolve; no family of this build carries them.
const std::set<std::string> without_family = {"core:tray"};

TEST(FamilyCatalogue, EveryRegisteredCommandIsCataloguedAndEveryCataloguedOneIsKnown) {
    app::AppBuilder builder;
    builder.program_families.push_back(commands::make_opener_family());
    test_support::ShellOnHeadless app(host::headless::default_config(), std::move(builder),
                                      app::builtin_families());
    app.start();
    const auto test_commands = config::build::test_commands ? bridge::acl::TestCommands::included
                                                            : bridge::acl::TestCommands::excluded;
    const auto catalogue =
        bridge::acl::make_permission_catalogue(commands::family_vocabularies(test_commands));

    std::set<Pair> registered;
    std::set<std::string> families;
    for (const auto& family : app.shell.families().families()) {
        families.emplace(family->name());
        for (std::string_view command : family->command_names()) {
            registered.emplace(family->name(), command);
        }
    }

    std::set<Pair> catalogued;
    std::set<std::string> catalogued_families;
    for (const auto& vocabulary : commands::family_vocabularies(test_commands)) {
        const std::string family(bridge::acl::family_name_of(vocabulary.family_key));
        if (!families.contains(family)) {
            EXPECT_TRUE(without_family.contains(std::string(vocabulary.family_key)))
                << vocabulary.family_key << " is catalogued but no family has that name";
            continue;
        }
        catalogued_families.insert(family);
        const auto permissions = catalogue.families.find(vocabulary.family_key);
        ASSERT_NE(permissions, catalogue.families.end()) << vocabulary.family_key;
        for (std::string_view command : vocabulary.commands) {
            catalogued.emplace(family, command);
            EXPECT_TRUE(
                permissions->second.permissions.contains(bridge::acl::allow_identifier(command)))
                << vocabulary.family_key << ": " << command;
        }
    }

    for (const auto& [family, command] : registered) {
        if (ungated.contains(family)) {
            continue;
        }
        EXPECT_TRUE(catalogued.contains({family, command}))
            << family << "|" << command << " is a command without a permission in the catalogue";
    }
    for (const auto& [family, command] : catalogued) {
        EXPECT_EQ(registered.contains({family, command}), !left_out.contains({family, command}))
            << family << "|" << command
            << (left_out.contains({family, command}) ? " is left out but the family has it"
                                                     : " is catalogued but the family lacks it");
    }
    for (const std::string& family : families) {
        EXPECT_NE(catalogued_families.contains(family), ungated.contains(family)) << family;
    }
}

} // namespace
} // namespace velta
