/*
 * Decides whether a command call may run, from the calling document's address and the grant
 * entries that fit it. Addresses are first sorted into local and remote by rules taken from the
 * settings. The command's entries are then searched, denials before allowances, and the answer
 * also depends on whether this kind of call needs a grant at all. Matched entries travel with the
 * answer and point into the table this object owns.
 */
#include "bridge/acl/access_control.hpp"

#include "web/glob.hpp"

#include <algorithm>
#include <utility>

namespace velta::bridge::acl {

namespace {

constexpr std::string_view local_base_text = "skiff://localhost";
constexpr std::string_view channel_fetch_key = "plugin:__SKIFF_CHANNEL__|fetch";

bool is_ipv4(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The URL's host when it is a domain (special schemes) or a name (other schemes); IP addresses
// and empty hosts are no domain.
std::optional<std::string_view> domain_of(const web::Url& url) {
    if (!url.host || url.host->empty() || url.host->front() == '[') {
        return std::nullopt;
    }
    // Digits and dots form an address only in special schemes; in others, such as skiff, they are
    // an ordinary name.
    if (url.is_special() && is_ipv4(*url.host)) {
        return std::nullopt;
    }
    return std::string_view(*url.host);
}

bool context_matches(const ExecutionContext& context, const RequestOrigin& origin) {
    if (context.kind == ExecutionContext::Kind::local) {
        return origin.kind == RequestOrigin::Kind::local;
    }
    // A remote entry without a pattern, or an origin without its address, never matches.
    return origin.kind == RequestOrigin::Kind::remote && origin.url && context.pattern &&
           context.pattern->test(*origin.url);
}

// An empty list matches nothing, so an allowing entry needs at least one pattern, for windows or
// webviews, to apply.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return web::glob_match(pattern, label, web::GlobMode::across_separators);
    });
}

} // namespace

Result<OriginRules> OriginRules::from_settings(const config::AppSettings& settings) {
    auto local = web::parse_url(local_base_text);
    if (!local) {
        return std::unexpected(local.error());
    }
    OriginRules rules{*local, *local, {"skiff", "ipc"}};
    // The frontend is a local folder unless the settings give an absolute http(s) address.
    if (auto frontend = web::parse_url(settings.build.frontend_dist);
        frontend && (frontend->scheme == "http" || frontend->scheme == "https")) {
        rules.frontend_base = std::move(*frontend);
    }
    return rules;
}

RequestOrigin classify_origin(const OriginRules& rules, const web::Url& url) {
    if (url.scheme == rules.local_base.scheme && domain_of(url) == domain_of(rules.local_base)) {
        return {RequestOrigin::Kind::local, std::nullopt};
    }
    const web::Url& base = rules.frontend_base;
    if (url.scheme == base.scheme && url.host == base.host && url.port == base.port) {
        return {RequestOrigin::Kind::local, std::nullopt};
    }
    if (std::find(rules.private_schemes.begin(), rules.private_schemes.end(), url.scheme) !=
        rules.private_schemes.end()) {
        return {RequestOrigin::Kind::local, std::nullopt};
    }
    return {RequestOrigin::Kind::remote, url};
}

AccessControl::AccessControl(GrantTable table, OriginRules rules)
    : m_table(std::move(table)), m_rules(std::move(rules)) {}

std::shared_ptr<AccessControl> AccessControl::create(GrantTable table, OriginRules rules) {
    return std::shared_ptr<AccessControl>(new AccessControl(std::move(table), std::move(rules)));
}

RequestOrigin AccessControl::classify(const web::Url& url) const {
    return classify_origin(m_rules, url);
}

// Nullopt stands alike for a denied command, an unlisted one and one with no fitting entry; a
// returned list is never empty. Labels play no part in a denial: a denying entry whose context
// fits ends the search for every window.
std::optional<std::vector<const GrantEntry*>>
AccessControl::resolve(std::string_view command_key, std::string_view window_label,
                       std::string_view webview_label, const RequestOrigin& origin) const {
    std::lock_guard lock(m_mutex);
    if (const auto denied = m_table.denied.find(command_key); denied != m_table.denied.end()) {
        for (const GrantEntry& entry : denied->second) {
            if (context_matches(entry.context, origin)) {
                return std::nullopt;
            }
        }
    }
    const auto allowed = m_table.allowed.find(command_key);
    if (allowed == m_table.allowed.end()) {
        return std::nullopt;
    }
    std::vector<const GrantEntry*> kept;
    for (const GrantEntry& entry : allowed->second) {
        if (context_matches(entry.context, origin) &&
            (any_glob_matches(entry.webview_patterns, webview_label) ||
             any_glob_matches(entry.window_patterns, window_label))) {
            kept.push_back(&entry);
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    return kept;
}

AccessDecision AccessControl::check(const AccessQuery& query) const {
    // The bridge never asks about the channel fetch; answering it the same way keeps the rule
    // in one place for any other caller.
    if (query.command == channel_fetch_key) {
        return AccessDecision{Access::allowed, nullptr};
    }
    const RequestOrigin origin = classify(query.origin);
    auto entries = resolve(query.command, query.window_label, query.webview_label, origin);
    // A local call to a command outside the families needs a grant only when app_manifest is set.
    // Without it, a call with no matching entry is allowed with null grants; the same call from a
    // remote page is refused.
    const bool required =
        query.family_command || m_table.app_manifest || origin.kind == RequestOrigin::Kind::remote;
    if (!entries) {
        return required ? AccessDecision{Access::refused, nullptr}
                        : AccessDecision{Access::allowed, nullptr};
    }
    // The raw entry pointers are handed over together with a shared owner of this object.
    // shared_from_this() needs a shared_ptr to hold the object already, which create() sees to.
    return AccessDecision{Access::allowed, std::make_shared<const GrantMatch>(shared_from_this(),
                                                                              std::move(*entries))};
}

// The callable shares ownership, so the access control lives as long as any copy of the check.
// `access` must not be null, as each call dereferences it.
AccessCheck make_access_check(std::shared_ptr<const AccessControl> access) {
    return [access = std::move(access)](const AccessQuery& query) { return access->check(query); };
}

Result<std::shared_ptr<AccessControl>> build_access_control(const config::AppSettings& settings,
                                                            const Vocabularies& vocabularies) {
    // Either step's error is passed on, so a caller never gets an access control that lacks its
    // table or its rules.
    auto table = build_grant_table(settings, vocabularies);
    if (!table) {
        return std::unexpected(table.error());
    }
    auto rules = OriginRules::from_settings(settings);
    if (!rules) {
        return std::unexpected(rules.error());
    }
    return AccessControl::create(std::move(*table), std::move(*rules));
}

} // namespace velta::bridge::acl
