#pragma once

// What the opener may open: its scope entries, converted from the grant table's values, and the
// check of a URL or a path (with the program the page names) against them. Pure; any thread.

#include "bridge/acl/access_control.hpp"
#include "bridge/acl/acl_value.hpp"
#include "commands/base_dirs.hpp"
#include "support/error.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velta::commands {

// The `app` key of an entry: which programs a call may name.
class ProgramRule {
public:
    enum class Kind {
        // Absent or null: only calls that name no program.
        no_program,
        // true: calls with or without a program.
        any,
        // false: no call at all.
        nothing,
        // A string: only calls that name exactly this program.
        exactly,
    };

    ProgramRule() = default;
    static ProgramRule any() { return ProgramRule(Kind::any, {}); }
    static ProgramRule nothing() { return ProgramRule(Kind::nothing, {}); }
    static ProgramRule exactly(std::string program) {
        return ProgramRule(Kind::exactly, std::move(program));
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::string& program() const { return m_program; }
    [[nodiscard]] bool accepts(std::optional<std::string_view> with) const;

    friend bool operator==(const ProgramRule&, const ProgramRule&) = default;

private:
    ProgramRule(Kind kind, std::string program) : m_kind(kind), m_program(std::move(program)) {}

    Kind m_kind = Kind::no_program;
    std::string m_program;
};

struct OpenerScopeEntry {
    enum class Kind { url, path };
    Kind kind = Kind::url;
    // A URL entry's glob over the whole URL text, or a path entry's glob over paths with its
    // base-directory variable expanded. A path entry whose directory is unknown here has none
    // and matches no path.
    std::optional<std::string> pattern;
    ProgramRule program;

    friend bool operator==(const OpenerScopeEntry&, const OpenerScopeEntry&) = default;
};

using OpenerScope = bridge::acl::ScopeEntries<OpenerScopeEntry>;

// Where the base directories of path entries are.
struct DirectoryContext {
    DirectoryConvention convention = DirectoryConvention::xdg;
    DirectoryEnvironment environment;
    std::string identifier;
};

// One entry from its stored value: a map with `url` (a URL entry) or else `path` (a path
// entry), and optionally `app`. Fails on any other shape, an `app` that is not null, a boolean
// or a string, or a `url` that is not a well-formed glob.
Result<OpenerScopeEntry> convert_opener_entry(const bridge::acl::AclValue& value,
                                              const DirectoryContext& directories);

// `url` may be opened with `with`: no deny entry and some allow entry is a URL entry whose glob
// matches the whole text (case-sensitively, a star crossing "/") and whose program rule accepts
// `with`. Path entries never match a URL.
bool url_allowed(const OpenerScope& scope, std::string_view url,
                 std::optional<std::string_view> with);

// The same for a path, over path entries: a star stays within one component, and with
// `literal_leading_dot` a leading "." of a component must be written out in the glob.
bool path_allowed(const OpenerScope& scope, std::string_view path,
                  std::optional<std::string_view> with, bool literal_leading_dot);

// "Not allowed to open url {url}", then " with {with}" when a program was named.
std::string url_refused_text(std::string_view url, std::optional<std::string_view> with);
// "Not allowed to open path {path}", then " with {with}".
std::string path_refused_text(std::string_view path, std::optional<std::string_view> with);

// The family's own settings (its entry in the settings' family table, or none).
struct OpenerSettings {
    // requireLiteralLeadingDot; absent means true.
    bool literal_leading_dot = true;
};
Result<OpenerSettings> read_opener_settings(const nlohmann::json* entry);

} // namespace velta::commands
