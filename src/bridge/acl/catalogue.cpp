/*
 * Generates the permission catalogue from the families' command lists. Each command yields an
 * allow and a deny permission under a dashed identifier, and each family gets a default set that
 * refers to permissions by identifier. A further family, "core", has only a default set, which
 * points to the default sets of the "core:" families. The references are plain strings here and
 * are looked up only when a grant is expanded.
 */
#include "bridge/acl/catalogue.hpp"

#include <algorithm>

namespace velta::bridge::acl {

namespace {

constexpr std::string_view core_prefix = "core:";

std::string dashed(std::string_view prefix, std::string_view command) {
    std::string out(prefix);
    for (char c : command) {
        out.push_back(c == '_' ? '-' : c);
    }
    return out;
}

} // namespace

FamilyVocabulary granted_by_default(std::string_view family_key,
                                    std::vector<std::string_view> commands) {
    FamilyVocabulary vocabulary{family_key, std::move(commands), {}};
    // Copies from the member, because the parameter was moved from on the line before.
    vocabulary.defaults = vocabulary.commands;
    return vocabulary;
}

TestCommands test_commands_in(const Vocabularies& vocabularies) {
    return std::ranges::any_of(vocabularies,
                               [](const FamilyVocabulary& v) { return v.family_key == "test"; })
               ? TestCommands::included
               : TestCommands::excluded;
}

std::string allow_identifier(std::string_view command) {
    return dashed("allow-", command);
}

std::string deny_identifier(std::string_view command) {
    return dashed("deny-", command);
}

std::string_view family_name_of(std::string_view family_key) {
    // "opener" has no prefix and comes back unchanged, as does "core", which lacks the colon. The
    // result views the argument's storage.
    return family_key.starts_with(core_prefix) ? family_key.substr(core_prefix.size()) : family_key;
}

PermissionCatalogue make_permission_catalogue(const Vocabularies& vocabularies) {
    PermissionCatalogue catalogue;
    PermissionSet core_default{"default", "", {}};
    for (const FamilyVocabulary& vocabulary : vocabularies) {
        FamilyPermissions family;
        for (std::string_view command : vocabulary.commands) {
            std::string allow = allow_identifier(command);
            std::string deny = deny_identifier(command);
            // Only the identifier is dashed: `set_title` gives "allow-set-title", while the
            // command list keeps `set_title`.
            family.permissions.emplace(allow, Permission{allow, {std::string(command)}, {}, {}});
            family.permissions.emplace(deny, Permission{deny, {}, {std::string(command)}, {}});
        }
        PermissionSet defaults{"default", "", {}};
        for (std::string_view command : vocabulary.defaults) {
            defaults.permissions.push_back(allow_identifier(command));
        }
        for (const Permission& permission : vocabulary.in_default_set) {
            family.permissions.emplace(permission.identifier, permission);
            defaults.permissions.push_back(permission.identifier);
        }
        family.default_set = std::move(defaults);
        if (vocabulary.family_key.starts_with(core_prefix)) {
            // Must be qualified, since a bare "default" would be looked up within "core" itself.
            core_default.permissions.push_back(std::string(vocabulary.family_key) + ":default");
        }
        catalogue.families.emplace(std::string(vocabulary.family_key), std::move(family));
    }
    // Added even when no "core:" family exists, so "core:default" still resolves, then to nothing.
    catalogue.families.emplace("core", FamilyPermissions{std::move(core_default), {}});
    return catalogue;
}

} // namespace velta::bridge::acl
