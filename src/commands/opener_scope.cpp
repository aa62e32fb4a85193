/*
 * Decides whether the opener may open a URL or a path. convert_opener_entry turns a stored grant
 * value into a typed entry of a kind, a glob and a program rule. url_allowed and path_allowed then
 * run the same search over those entries and differ only in the kind they look at and in how a
 * glob matches. The settings read at the end supply the leading-dot choice that path_allowed takes
 * as an argument.
 */
#include "commands/opener_scope.hpp"

#include "web/glob.hpp"

namespace velta::commands {

namespace {

using bridge::acl::AclValue;

Result<OpenerScopeEntry> invalid(std::string_view why) {
    return fail("invalid opener scope entry: " + std::string(why));
}

// A missing `app` and a null one give the default rule, which accepts only calls that name no
// program. The error repeats the prefix of `invalid` in full because that helper returns an entry,
// not a rule.
Result<ProgramRule> program_rule(const AclValue::Map& map) {
    auto found = map.find("app");
    if (found == map.end() || found->second.is_null()) {
        return ProgramRule();
    }
    if (const bool* enabled = found->second.boolean()) {
        return *enabled ? ProgramRule::any() : ProgramRule::nothing();
    }
    if (const std::string* program = found->second.string()) {
        return ProgramRule::exactly(*program);
    }
    return fail("invalid opener scope entry: `app` must be null, a boolean or a string");
}

template <typename Match>
bool allowed(const OpenerScope& scope, OpenerScopeEntry::Kind kind,
             std::optional<std::string_view> with, const Match& matches) {
    // An entry counts only if kind, glob and program all fit, in deny and allow lists alike. The
    // pattern is tested before it is dereferenced because a path entry may have none.
    auto admits = [&](const OpenerScopeEntry& entry) {
        return entry.kind == kind && entry.pattern && matches(*entry.pattern) &&
               entry.program.accepts(with);
    };
    // Deny entries are searched first, so one that fits wins over any number of allow entries,
    // whatever their order. When nothing fits, the answer is no, and an empty scope therefore
    // refuses everything.
    for (const OpenerScopeEntry& entry : scope.deny) {
        if (admits(entry)) {
            return false;
        }
    }
    for (const OpenerScopeEntry& entry : scope.allow) {
        if (admits(entry)) {
            return true;
        }
    }
    return false;
}

std::string refused_text(std::string_view what, std::string_view target,
                         std::optional<std::string_view> with) {
    std::string text = "Not allowed to open " + std::string(what) + " " + std::string(target);
    if (with) {
        text += " with " + std::string(*with);
    }
    return text;
}

} // namespace

bool ProgramRule::accepts(std::optional<std::string_view> with) const {
    switch (m_kind) {
    case Kind::no_program:
        return !with.has_value();
    case Kind::any:
        return true;
    case Kind::nothing:
        return false;
    case Kind::exactly:
        // An empty `with` never equals a string, so a call that names no program is refused here.
        // The comparison is of the whole name and case-sensitive.
        return with == m_program;
    }
    return false;
}

Result<OpenerScopeEntry> convert_opener_entry(const AclValue& value,
                                              const DirectoryContext& directories) {
    const AclValue::Map* map = value.map();
    if (map == nullptr || (!map->contains("url") && !map->contains("path"))) {
        return invalid("expected a map with `url` or `path`");
    }
    auto program = program_rule(*map);
    if (!program) {
        return failure_of(program);
    }
    OpenerScopeEntry entry;
    entry.program = std::move(*program);
    // `url` is looked up first, so an entry holding both keys becomes a URL entry and its `path`
    // is ignored.
    if (auto url = map->find("url"); url != map->end()) {
        const std::string* glob = url->second.string();
        if (glob == nullptr) {
            return invalid("`url` must be a string");
        }
        if (auto defect = web::glob_defect(*glob)) {
            return invalid("the glob `" + *glob + "` " + *defect);
        }
        entry.kind = OpenerScopeEntry::Kind::url;
        entry.pattern = *glob;
        return entry;
    }
    // at() finds its key here: the first check demanded one of the two keys, and the `url` case
    // has already returned.
    const std::string* path = map->at("path").string();
    if (path == nullptr) {
        return invalid("`path` must be a string");
    }
    entry.kind = OpenerScopeEntry::Kind::path;
    auto expanded = expand_directory_variable(*path, directories.convention,
                                              directories.environment, directories.identifier);
    if (expanded) {
        // A directory that is unknown on this system leaves the pattern empty and the entry is
        // kept, so one such entry does not fail the conversion. Other errors are passed on. The
        // case is told apart by the message text, which must stay equal to the one
        // expand_directory_variable gives.
        entry.pattern = std::move(*expanded);
    } else if (expanded.error().message != "unknown path") {
        return failure_of(expanded);
    }
    return entry;
}

bool url_allowed(const OpenerScope& scope, std::string_view url,
                 std::optional<std::string_view> with) {
    return allowed(scope, OpenerScopeEntry::Kind::url, with, [url](const std::string& glob) {
        return web::glob_match(glob, url, web::GlobMode::across_separators);
    });
}

bool path_allowed(const OpenerScope& scope, std::string_view path,
                  std::optional<std::string_view> with, bool literal_leading_dot) {
    const web::GlobMode mode =
        literal_leading_dot ? web::GlobMode::path : web::GlobMode::path_wildcard_dot;
    return allowed(scope, OpenerScopeEntry::Kind::path, with, [&](const std::string& glob) {
        // A path glob that does not say what it means (an unclosed class, say) admits nothing.
        return !web::glob_defect(glob) && web::glob_match(glob, path, mode);
    });
}

std::string url_refused_text(std::string_view url, std::optional<std::string_view> with) {
    return refused_text("url", url, with);
}

std::string path_refused_text(std::string_view path, std::optional<std::string_view> with) {
    return refused_text("path", path, with);
}

Result<OpenerSettings> read_opener_settings(const nlohmann::json* entry) {
    OpenerSettings settings;
    // No entry and a null entry both mean the defaults. Below, a null `requireLiteralLeadingDot`
    // also keeps the default true, while a value such as 1 or "true" is an error. Other keys are
    // ignored.
    if (entry == nullptr || entry->is_null()) {
        return settings;
    }
    if (!entry->is_object()) {
        return fail("invalid settings for the opener family: expected an object");
    }
    if (auto dot = entry->find("requireLiteralLeadingDot"); dot != entry->end()) {
        if (dot->is_boolean()) {
            settings.literal_leading_dot = dot->get<bool>();
        } else if (!dot->is_null()) {
            return fail("invalid settings for the opener family: `requireLiteralLeadingDot` "
                        "must be a boolean");
        }
    }
    return settings;
}

} // namespace velta::commands
