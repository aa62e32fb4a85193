#pragma once

// The grant table: which commands may be called, from which pages, in which windows and web
// views, with which scopes. Resolved once at start-up from the permission catalogue and one
// grant; read-only afterwards.

#include "bridge/acl/catalogue.hpp"
#include "config/settings.hpp"
#include "support/error.hpp"
#include "web/urlpattern.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::bridge::acl {

// Where a grant applies: the shell's local pages, or remote pages whose URL matches a pattern.
struct ExecutionContext {
    enum class Kind { local, remote };
    Kind kind = Kind::local;
    // Remote only: the pattern's source text beside the compiled pattern (shared by every
    // entry made from the same text).
    std::string pattern_text;
    std::shared_ptr<const web::UrlPattern> pattern;
};

struct GrantEntry {
    ExecutionContext context;
    std::vector<std::string> window_patterns;  // globs over the whole window label
    std::vector<std::string> webview_patterns; // globs over the whole web view label
    std::optional<std::uint64_t> scope_id;
};

struct GrantTable {
    using Entries = std::map<std::string, std::vector<GrantEntry>, std::less<>>;
    // Command key ("plugin:window|title") to its entries, in grant order.
    Entries allowed;
    Entries denied;
    std::map<std::uint64_t, Scope> command_scopes;
    // By family name as command keys use it ("opener", "window"), or "__app-acl__".
    std::map<std::string, Scope, std::less<>> family_scopes;
    // The application declares permissions for its own (non-family) commands.
    bool app_manifest = false;
};

// One grant: permissions (qualified: "core:default", "opener:allow-open-url") given to the
// listed windows and web views, for local pages and/or remote URL patterns.
struct Grant {
    std::vector<std::string> permissions;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    bool local = true;
    std::vector<std::string> remote_urls;
};

// Compiles a grant's URL pattern text: a constructor string that must name a protocol; a
// hostname without a port admits only the default port; an absent or empty search or hash, and
// an absent, empty or "/" path, match anything.
Result<std::shared_ptr<const web::UrlPattern>> compile_url_pattern(std::string_view text);

// `text` with every character that has a meaning in URL pattern syntax escaped, so that a
// host name is matched literally.
std::string escape_pattern_text(std::string_view text);

// Expands the grant's permissions through the catalogue's sets and makes the table: one entry
// per context for every allowed (or denied) command, scopes of permissions without commands as
// family scopes, scopes of permissions with commands as command scopes. Fails on an unknown
// permission, a pattern that does not compile or a label glob that is malformed.
// Several grants resolve into one table, entries of a command in grant order.
Result<GrantTable> resolve_grants(const PermissionCatalogue& catalogue,
                                  const std::vector<Grant>& grants);
Result<GrantTable> resolve_grant(const PermissionCatalogue& catalogue, const Grant& grant);

// The program's one grant: `core:default` and `opener:default` (and `test:default` when test
// commands are included), window `main`, local pages, and https on the workspace host and on
// its `www.` form.
Grant program_grant(std::string_view workspace_host, TestCommands test_commands);

// The origins of the remote pages that grant admits: https on the workspace host and on its
// `www.` form, on the default port.
std::vector<std::string> program_remote_origins(std::string_view workspace_host);

// The host of the first window's address in the settings: the workspace host.
Result<std::string> workspace_host(const config::AppSettings& settings);

// The program's grant table, resolved from the catalogue of these families' vocabularies (the
// grant names `test:default` when they include the test family). A failure must stop start-up.
Result<GrantTable> build_grant_table(const config::AppSettings& settings,
                                     const Vocabularies& vocabularies);

} // namespace velta::bridge::acl
