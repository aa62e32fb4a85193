#pragma once

// The grant check: classifies where a call comes from, resolves it against the grant table and
// decides, at the seam the bridge leaves for it (bridge/access.hpp). Also holds the scope caches
// through which command handlers get their scope entries in their own types.
//
// Threads: every method may be called from any thread. The table and the scope caches sit
// behind one lock, held for one lookup or for the first conversion of one scope, never while a
// command runs.

#include "bridge/access.hpp"
#include "bridge/acl/grant_table.hpp"
#include "bridge/command.hpp"
#include "config/settings.hpp"
#include "support/error.hpp"
#include "web/url.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace velta::bridge::acl {

// The classified origin of one call.
struct RequestOrigin {
    enum class Kind { local, remote };
    Kind kind = Kind::local;
    // Remote only: the calling document's URL.
    std::optional<web::Url> url;
};

// What makes an origin local.
struct OriginRules {
    // The shell's local pages ("skiff://localhost").
    web::Url local_base;
    // The configured frontend address when it is a URL, otherwise the local base.
    web::Url frontend_base;
    // The private schemes the shell serves to its web views ("skiff", "ipc").
    std::vector<std::string> private_schemes;

    // The rules for this program's settings.
    static Result<OriginRules> from_settings(const config::AppSettings& settings);
};

RequestOrigin classify_origin(const OriginRules& rules, const web::Url& url);

template <typename T>
struct ScopeEntries {
    std::vector<T> allow;
    std::vector<T> deny;
};

// Turns one stored scope value into a family's entry type; a failure fails the command.
template <typename T>
using ScopeConverter = std::function<Result<T>(const AclValue& value)>;

class AccessControl : public std::enable_shared_from_this<AccessControl> {
public:
    static std::shared_ptr<AccessControl> create(GrantTable table, OriginRules rules);

    AccessControl(const AccessControl&) = delete;
    AccessControl& operator=(const AccessControl&) = delete;

    [[nodiscard]] RequestOrigin classify(const web::Url& url) const;

    // The entries of `command_key` that admit the call, in table order; nullopt when refused.
    // The entries live as long as this object.
    [[nodiscard]] std::optional<std::vector<const GrantEntry*>>
    resolve(std::string_view command_key, std::string_view window_label,
            std::string_view webview_label, const RequestOrigin& origin) const;

    // The whole check for one call, as the bridge asks it.
    [[nodiscard]] AccessDecision check(const AccessQuery& query) const;

    // The family's scope entries, converted on first request and kept for the process's life.
    // An absent family gives two empty lists.
    template <typename T>
    Result<std::shared_ptr<const ScopeEntries<T>>>
    family_scope(std::string_view family, const ScopeConverter<T>& convert) const {
        std::lock_guard lock(m_mutex);
        const auto key = std::make_pair(std::string(family), std::type_index(typeid(T)));
        if (auto cached = m_family_cache.find(key); cached != m_family_cache.end()) {
            return std::static_pointer_cast<const ScopeEntries<T>>(cached->second);
        }
        const auto scope = m_table.family_scopes.find(family);
        auto converted = scope == m_table.family_scopes.end()
                             ? Result<ScopeEntries<T>>(ScopeEntries<T>{})
                             : convert_scope(scope->second, convert);
        if (!converted) {
            return std::unexpected(converted.error());
        }
        auto stored = std::make_shared<const ScopeEntries<T>>(std::move(*converted));
        m_family_cache.emplace(key, stored);
        return stored;
    }

    // The allow and deny entries of the command scopes that the matched entries name, in entry
    // order; each scope is converted once and kept.
    template <typename T>
    Result<ScopeEntries<T>> command_scopes(const GrantMatch* match,
                                           const ScopeConverter<T>& convert) const;

    [[nodiscard]] const GrantTable& table() const { return m_table; }

private:
    AccessControl(GrantTable table, OriginRules rules);

    template <typename T>
    static Result<ScopeEntries<T>> convert_scope(const Scope& scope,
                                                 const ScopeConverter<T>& convert) {
        ScopeEntries<T> out;
        for (const auto& [values, into] :
             {std::pair{&scope.allow, &out.allow}, std::pair{&scope.deny, &out.deny}}) {
            for (const AclValue& value : *values) {
                auto entry = convert(value);
                if (!entry) {
                    return std::unexpected(entry.error());
                }
                into->push_back(std::move(*entry));
            }
        }
        return out;
    }

    GrantTable m_table;
    OriginRules m_rules;
    mutable std::mutex m_mutex;
    mutable std::map<std::pair<std::string, std::type_index>, std::shared_ptr<const void>>
        m_family_cache;
    mutable std::map<std::pair<std::uint64_t, std::type_index>, std::shared_ptr<const void>>
        m_command_cache;
};

// The check to give the bridge.
AccessCheck make_access_check(std::shared_ptr<const AccessControl> access);

// The program's access control: the grant table resolved for these settings from these
// families' vocabularies, and the origin rules. A failure must stop start-up.
Result<std::shared_ptr<AccessControl>> build_access_control(const config::AppSettings& settings,
                                                            const Vocabularies& vocabularies);

} // namespace velta::bridge::acl

namespace velta::bridge {

// The entries that let one call through, and the access control they belong to (which the
// match keeps alive, so handlers can ask it for scopes).
class GrantMatch {
public:
    GrantMatch(std::shared_ptr<const acl::AccessControl> access,
               std::vector<const acl::GrantEntry*> entries)
        : m_access(std::move(access)), m_entries(std::move(entries)) {}

    [[nodiscard]] const std::vector<const acl::GrantEntry*>& entries() const { return m_entries; }
    [[nodiscard]] const acl::AccessControl& access_control() const { return *m_access; }

private:
    std::shared_ptr<const acl::AccessControl> m_access;
    std::vector<const acl::GrantEntry*> m_entries;
};

} // namespace velta::bridge

namespace velta::bridge::acl {

template <typename T>
Result<ScopeEntries<T>> AccessControl::command_scopes(const GrantMatch* match,
                                                      const ScopeConverter<T>& convert) const {
    ScopeEntries<T> out;
    if (match == nullptr) {
        return out;
    }
    for (const GrantEntry* entry : match->entries()) {
        if (!entry->scope_id) {
            continue;
        }
        std::shared_ptr<const ScopeEntries<T>> converted;
        {
            std::lock_guard lock(m_mutex);
            const auto key = std::make_pair(*entry->scope_id, std::type_index(typeid(T)));
            if (auto cached = m_command_cache.find(key); cached != m_command_cache.end()) {
                converted = std::static_pointer_cast<const ScopeEntries<T>>(cached->second);
            } else {
                const auto scope = m_table.command_scopes.find(*entry->scope_id);
                auto made = scope == m_table.command_scopes.end()
                                ? Result<ScopeEntries<T>>(ScopeEntries<T>{})
                                : convert_scope(scope->second, convert);
                if (!made) {
                    return std::unexpected(made.error());
                }
                converted = std::make_shared<const ScopeEntries<T>>(std::move(*made));
                m_command_cache.emplace(key, converted);
            }
        }
        out.allow.insert(out.allow.end(), converted->allow.begin(), converted->allow.end());
        out.deny.insert(out.deny.end(), converted->deny.begin(), converted->deny.end());
    }
    return out;
}

// The scope a command works under: its command scopes' entries followed by its family's.
template <typename T>
Result<ScopeEntries<T>> effective_scope(const Invocation& call, std::string_view family,
                                        const ScopeConverter<T>& convert) {
    if (!call.grants()) {
        return ScopeEntries<T>{};
    }
    const AccessControl& access = call.grants()->access_control();
    auto out = access.command_scopes(call.grants().get(), convert);
    if (!out) {
        return out;
    }
    auto whole_family = access.family_scope(family, convert);
    if (!whole_family) {
        return std::unexpected(whole_family.error());
    }
    const ScopeEntries<T>& f = **whole_family;
    out->allow.insert(out->allow.end(), f.allow.begin(), f.allow.end());
    out->deny.insert(out->deny.end(), f.deny.begin(), f.deny.end());
    return out;
}

} // namespace velta::bridge::acl
