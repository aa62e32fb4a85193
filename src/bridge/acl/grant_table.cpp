/*
 * Turns grants into the table that calls are checked against. The first window's address gives the
 * workspace host, the host gives the program's grant, and the grant's permission references are
 * expanded through the catalogue's default sets. The commands of each resulting permission become
 * entries under keys such as "plugin:window|close", in the allowed or the denied half. A failure
 * at any step is returned in place of the table, so callers never get a partly filled one.
 */
#include "bridge/acl/grant_table.hpp"

#include "web/glob.hpp"
#include "web/urlpattern_internal.hpp"

#include <set>
#include <utility>

namespace velta::bridge::acl {

namespace {

// A label glob that fnmatch would read in a way nobody means.
Result<void> check_label_glob(std::string_view glob) {
    if (auto defect = web::glob_defect(glob)) {
        return fail("label pattern `" + std::string(glob) + "` " + *defect);
    }
    return {};
}

struct ResolvedPermission {
    std::string_view family_key;
    const Permission* permission;
};

// Expands permission references through default sets, each reference once, in order.
class Expander {
public:
    explicit Expander(const PermissionCatalogue& catalogue) : m_catalogue(catalogue) {}

    // Walks depth first, so permissions come out in the order the sets list them. `within_family`
    // serves references without a colon; the outermost call passes it empty, so a grant has to
    // qualify its references.
    Result<void> expand(std::string_view reference, std::string_view within_family) {
        std::string_view family_key = within_family;
        std::string_view identifier = reference;
        // Splits at the last colon because family keys may hold one: "core:window:default" gives
        // "core:window" and "default".
        if (const auto colon = reference.rfind(':'); colon != std::string_view::npos) {
            family_key = reference.substr(0, colon);
            identifier = reference.substr(colon + 1);
        }
        std::string full = std::string(family_key) + ":" + std::string(identifier);
        // Marked before its members are visited, so sets that refer to each other end the
        // recursion instead of looping. A repeat counts as success.
        if (!m_seen.insert(full).second) {
            return {};
        }
        const auto family = m_catalogue.families.find(family_key);
        if (family == m_catalogue.families.end()) {
            return fail("unknown permission `" + full + "`");
        }
        const FamilyPermissions& record = family->second;
        // The default set is tried first and hides a permission with the same identifier.
        if (record.default_set && record.default_set->identifier == identifier) {
            for (const std::string& member : record.default_set->permissions) {
                if (auto done = expand(member, family->first); !done) {
                    return done;
                }
            }
            return {};
        }
        const auto permission = record.permissions.find(identifier);
        if (permission == record.permissions.end()) {
            return fail("unknown permission `" + full + "`");
        }
        // Both parts point into the catalogue, not into `reference`, so the catalogue must outlive
        // the resolved list.
        m_resolved.push_back({family->first, &permission->second});
        return {};
    }

    [[nodiscard]] const std::vector<ResolvedPermission>& resolved() const { return m_resolved; }

private:
    const PermissionCatalogue& m_catalogue;
    std::set<std::string, std::less<>> m_seen;
    std::vector<ResolvedPermission> m_resolved;
};

bool same_entry(const GrantEntry& a, const GrantEntry& b) {
    // The compiled pattern is not compared: each compilation makes its own object, and equal text
    // already means an equal pattern.
    return a.context.kind == b.context.kind && a.context.pattern_text == b.context.pattern_text &&
           a.window_patterns == b.window_patterns && a.webview_patterns == b.webview_patterns &&
           a.scope_id == b.scope_id;
}

void add_entries(GrantTable::Entries& table, const std::string& key,
                 const std::vector<ExecutionContext>& contexts, const Grant& grant,
                 std::optional<std::uint64_t> scope_id) {
    // Creates the key even if `contexts` is empty, which leaves an empty entry list behind.
    std::vector<GrantEntry>& entries = table[key];
    for (const ExecutionContext& context : contexts) {
        GrantEntry entry{context, grant.windows, grant.webviews, scope_id};
        bool present = false;
        for (const GrantEntry& existing : entries) {
            present = present || same_entry(existing, entry);
        }
        if (!present) {
            entries.push_back(std::move(entry));
        }
    }
}

void append_scope(Scope& into, const Scope& from) {
    into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
    into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

} // namespace

Result<std::shared_ptr<const web::UrlPattern>> compile_url_pattern(std::string_view text) {
    auto parsed = web::urlpattern::parse_constructor_string(text);
    if (!parsed) {
        return fail("URL pattern `" + std::string(text) + "`: " + parsed.error().message);
    }
    web::UrlPatternInit init = std::move(*parsed);
    // A missing protocol would otherwise act as a wildcard and let the pattern match other
    // schemes.
    if (!init.protocol) {
        return fail("URL pattern `" + std::string(text) + "` names no protocol");
    }
    // An empty port means the scheme's default one. Left unset it would match every port on the
    // host.
    if (init.hostname && !init.port) {
        init.port = "";
    }
    // A query or fragment in the address must not cause a miss unless the pattern spells one out.
    for (auto* any_when_empty : {&init.search, &init.hash}) {
        if (!*any_when_empty || (*any_when_empty)->empty()) {
            *any_when_empty = "*";
        }
    }
    if (!init.pathname || init.pathname->empty() || *init.pathname == "/") {
        init.pathname = "*";
    }
    auto pattern = web::UrlPattern::create(init);
    if (!pattern) {
        return fail("URL pattern `" + std::string(text) + "`: " + pattern.error().message);
    }
    return std::make_shared<const web::UrlPattern>(std::move(*pattern));
}

// Puts a backslash before characters with a meaning in URL patterns, so the text matches only
// itself: "a*b" becomes "a\*b". Letters, digits, dots and dashes pass unchanged.
std::string escape_pattern_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '*':
        case '+':
        case '?':
        case '(':
        case ')':
        case '{':
        case '}':
        case ':':
        case '\\':
            out.push_back('\\');
            break;
        default:
            break;
        }
        out.push_back(c);
    }
    return out;
}

namespace {

// Everything that can fail (globs, URL patterns, references) runs before the first write to
// `table`, so a failing grant adds nothing to it.
Result<void> add_grant(GrantTable& table, std::uint64_t& next_scope_id,
                       const PermissionCatalogue& catalogue, const Grant& grant) {
    for (const auto* globs : {&grant.windows, &grant.webviews}) {
        for (const std::string& glob : *globs) {
            if (auto checked = check_label_glob(glob); !checked) {
                return std::unexpected(checked.error());
            }
        }
    }
    std::vector<ExecutionContext> contexts;
    if (grant.local) {
        contexts.push_back(ExecutionContext{ExecutionContext::Kind::local, {}, nullptr});
    }
    for (const std::string& text : grant.remote_urls) {
        auto pattern = compile_url_pattern(text);
        if (!pattern) {
            return std::unexpected(pattern.error());
        }
        contexts.push_back(
            ExecutionContext{ExecutionContext::Kind::remote, text, std::move(*pattern)});
    }

    // One expander per grant: a permission reached twice within a grant is added once, but another
    // grant expands it afresh.
    Expander expander(catalogue);
    for (const std::string& reference : grant.permissions) {
        if (auto done = expander.expand(reference, {}); !done) {
            return std::unexpected(done.error());
        }
    }

    for (const ResolvedPermission& resolved : expander.resolved()) {
        const Permission& permission = *resolved.permission;
        const std::string family(family_name_of(resolved.family_key));
        std::optional<std::uint64_t> scope_id;
        if (permission.scope) {
            // A scope without commands belongs to the whole family, and its entries add up across
            // permissions and grants.
            if (permission.commands_allow.empty() && permission.commands_deny.empty()) {
                append_scope(table.family_scopes[family], *permission.scope);
            } else {
                // One id is shared by all commands of this permission. A fresh id also keeps its
                // entries distinct from those of other permissions in `same_entry`.
                scope_id = next_scope_id++;
                table.command_scopes.emplace(*scope_id, *permission.scope);
            }
        }
        for (const std::string& command : permission.commands_allow) {
            add_entries(table.allowed, "plugin:" + family + "|" + command, contexts, grant,
                        scope_id);
        }
        for (const std::string& command : permission.commands_deny) {
            add_entries(table.denied, "plugin:" + family + "|" + command, contexts, grant,
                        scope_id);
        }
    }
    return {};
}

} // namespace

Result<GrantTable> resolve_grants(const PermissionCatalogue& catalogue,
                                  const std::vector<Grant>& grants) {
    GrantTable table;
    // Counts across all grants. Restarting per grant would repeat ids, and `emplace` would then
    // keep the earlier scope.
    std::uint64_t next_scope_id = 1;
    for (const Grant& grant : grants) {
        if (auto added = add_grant(table, next_scope_id, catalogue, grant); !added) {
            return std::unexpected(added.error());
        }
    }
    return table;
}

Result<GrantTable> resolve_grant(const PermissionCatalogue& catalogue, const Grant& grant) {
    return resolve_grants(catalogue, {grant});
}

Grant program_grant(std::string_view workspace_host, TestCommands test_commands) {
    Grant grant;
    // Each family named here must be in the catalogue, otherwise expansion fails and no table is
    // built.
    grant.permissions = {"core:default", "opener:default"};
    if (test_commands == TestCommands::included) {
        grant.permissions.emplace_back("test:default");
    }
    grant.windows = {"main"};
    grant.local = true;
    // The host comes from the settings and is about to become pattern text, so its special
    // characters must not widen the match.
    const std::string host = escape_pattern_text(workspace_host);
    grant.remote_urls = {"https://" + host + "/*", "https://www." + host + "/*"};
    return grant;
}

std::vector<std::string> program_remote_origins(std::string_view workspace_host) {
    // Unescaped and without a path, since these are plain origins and not patterns. The two hosts
    // mirror those in `program_grant`.
    const std::string host(workspace_host);
    return {"https://" + host, "https://www." + host};
}

Result<std::string> workspace_host(const config::AppSettings& settings) {
    // Has to come before `front()`, which is undefined on an empty list. Later windows have no say
    // in the host.
    if (settings.app.windows.empty()) {
        return fail("the settings have no window, so there is no workspace host");
    }
    const config::WebviewUrl& url = settings.app.windows.front().url;
    if (!url.url || !url.url->host || url.url->host->empty()) {
        return fail("the window address `" + url.text() + "` has no host");
    }
    return *url.url->host;
}

Result<GrantTable> build_grant_table(const config::AppSettings& settings,
                                     const Vocabularies& vocabularies) {
    auto host = workspace_host(settings);
    if (!host) {
        return std::unexpected(host.error());
    }
    // Catalogue and grant read the same vocabularies, so "test:default" is requested exactly when
    // the `test` family exists to resolve it.
    return resolve_grant(make_permission_catalogue(vocabularies),
                         program_grant(*host, test_commands_in(vocabularies)));
}

} // namespace velta::bridge::acl
