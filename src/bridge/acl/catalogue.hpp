#pragma once

// The compiled-in catalogue of grantable permissions: for each family key, its default
// permission set and its permissions. The grant table is resolved from it once at start-up;
// the run-time check never reads it.

#include "bridge/acl/acl_value.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::bridge::acl {

// Whether the `test` family (test and benchmark builds only) is part of the vocabulary.
enum class TestCommands { excluded, included };

struct Scope {
    std::vector<AclValue> allow;
    std::vector<AclValue> deny;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::optional<Scope> scope;
};

// A named list of permissions. Members without a colon name permissions or sets of the same
// family; members with one are qualified ("core:window:default").
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct FamilyPermissions {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
};

struct PermissionCatalogue {
    // By family key: "core", "core:window", "opener", ...
    std::map<std::string, FamilyPermissions, std::less<>> families;
};

// One family's vocabulary as the catalogue is generated from it. Each command family declares
// its own beside its command table (src/commands/); the catalogue only generates permissions
// from them.
struct FamilyVocabulary {
    std::string_view family_key;
    std::vector<std::string_view> commands;
    // The commands whose `allow-` permissions form the family's default set.
    std::vector<std::string_view> defaults;
    // Further permissions of the family (a scope, say), each also in its default set.
    std::vector<Permission> in_default_set = {};
};

// In the order the `core` default set lists the `core:` families, then the others.
using Vocabularies = std::vector<FamilyVocabulary>;

// A vocabulary whose every command is in the family's default set.
FamilyVocabulary granted_by_default(std::string_view family_key,
                                    std::vector<std::string_view> commands);

// Whether `vocabularies` include the `test` family (test and benchmark builds only).
TestCommands test_commands_in(const Vocabularies& vocabularies);

// "allow-" + the command with underscores turned into dashes; likewise "deny-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// The catalogue: an allow and a deny permission for every command of every vocabulary, each
// vocabulary's further permissions, and the default sets.
PermissionCatalogue make_permission_catalogue(const Vocabularies& vocabularies);

// The family name that command keys use for a family key: "core:window" -> "window".
std::string_view family_name_of(std::string_view family_key);

} // namespace velta::bridge::acl
