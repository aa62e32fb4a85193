// The permission catalogue and the grant table resolved from it: the table must come out as
// exactly the program's 94 rows, each with its three entries in order, whatever the catalogue's
// generator does.

#include "acl_test_support.hpp"
#include "bridge/acl/grant_table.hpp"
#include "commands/vocabularies.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace velta::bridge::acl {
namespace {

using testing::granted_keys;
using testing::workspace_settings;

// Drops the entry lists and keeps the keys, so two tables can be compared by what they cover, and
// a mismatch prints the differing keys.
std::set<std::string> keys_of(const GrantTable::Entries& entries) {
    std::set<std::string> out;
    for (const auto& [key, list] : entries) {
        out.insert(key);
    }
    return out;
}

// Walks the vocabularies and looks up both permissions for each command. A lookup with at() throws
// when one is missing, so a gap in the catalogue fails the test at that command.
TEST(AclCatalogue, EveryCommandHasItsAllowAndDenyPermission) {
    const PermissionCatalogue catalogue =
        make_permission_catalogue(commands::family_vocabularies(TestCommands::excluded));
    std::set<std::string> family_keys;
    for (const auto& [key, family] : catalogue.families) {
        family_keys.insert(key);
    }
    EXPECT_EQ(family_keys,
              (std::set<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                     "core:path", "core:resources", "core:tray", "core:webview",
                                     "core:window", "opener"}));
    // "core" is a pure grouping: it owns no permission and serves only to hold a default set that
    // points at other families.
    EXPECT_TRUE(catalogue.families.at("core").permissions.empty());

    // Counts the permissions that follow the naming rule, two per command, so that a command
    // dropped from a vocabulary is noticed too.
    std::size_t rule_made = 0;
    for (const FamilyVocabulary& vocabulary :
         commands::family_vocabularies(TestCommands::excluded)) {
        const FamilyPermissions& family = catalogue.families.at(std::string(vocabulary.family_key));
        for (std::string_view command : vocabulary.commands) {
            const Permission& allow = family.permissions.at(allow_identifier(command));
            const Permission& deny = family.permissions.at(deny_identifier(command));
            // The pair mirrors each other: the allow permission names the command in its allow
            // list alone, the deny permission in its deny list alone. Mixing them would turn a
            // denial into a grant.
            EXPECT_EQ(allow.commands_allow, std::vector<std::string>{std::string(command)});
            EXPECT_TRUE(allow.commands_deny.empty());
            EXPECT_FALSE(allow.scope.has_value());
            EXPECT_EQ(deny.commands_deny, std::vector<std::string>{std::string(command)});
            EXPECT_TRUE(deny.commands_allow.empty());
            EXPECT_FALSE(deny.scope.has_value());
            rule_made += 2;
        }
    }
    // 332 permissions stand for 166 commands. Adding or removing one command in a vocabulary moves
    // this number by two.
    EXPECT_EQ(rule_made, 332U);

    // Identifiers turn underscores into dashes and nothing else.
    const auto& window = catalogue.families.at("core:window").permissions;
    // Taken from set_visible_on_all_workspaces, where each of the four underscores has to turn
    // into a dash.
    EXPECT_TRUE(window.contains("allow-set-visible-on-all-workspaces"));
    EXPECT_TRUE(catalogue.families.at("core:app").permissions.contains("allow-skiff-version"));
    EXPECT_TRUE(
        catalogue.families.at("core:tray").permissions.contains("allow-set-icon-with-as-template"));
    // The underscore spelling must not exist beside the dashed one, or one command would have two
    // identifiers.
    EXPECT_FALSE(window.contains("allow-set_title"));
}

// Fixes the default sets word for word, since they decide what a grant of "family:default" really
// covers.
TEST(AclCatalogue, DefaultSetsAndTheOpenerUrlScope) {
    const PermissionCatalogue catalogue =
        make_permission_catalogue(commands::family_vocabularies(TestCommands::excluded));
    // These entries are references to other default sets, so resolving "core:default" has to
    // follow a second level before it reaches commands.
    EXPECT_EQ(catalogue.families.at("core").default_set->permissions,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    // Names without a family prefix refer to the set's own family. The third one brings no
    // command, only the URL scope checked below.
    EXPECT_EQ(catalogue.families.at("opener").default_set->permissions,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));
    EXPECT_EQ(catalogue.families.at("core:webview").default_set->permissions,
              (std::vector<std::string>{"allow-get-all-webviews", "allow-internal-toggle-devtools",
                                        "allow-webview-position", "allow-webview-size"}));
    EXPECT_EQ(catalogue.families.at("core:window").default_set->permissions.size(), 28U);

    // A permission that names no command but has a scope applies that scope to its whole family.
    // That is why these URLs later appear under family_scopes and not under command_scopes.
    const Permission& urls = catalogue.families.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allow.empty());
    EXPECT_TRUE(urls.commands_deny.empty());
    ASSERT_TRUE(urls.scope.has_value());
    std::vector<std::string> allowed;
    for (const AclValue& value : urls.scope->allow) {
        // Asserts rather than expects, because the next lines read through this pointer.
        ASSERT_NE(value.map(), nullptr);
        ASSERT_EQ(value.map()->size(), 1U);
        allowed.push_back(*value.map()->at("url").string());
    }
    EXPECT_EQ(allowed, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(urls.scope->deny.empty());
}

// Compares the resolved table with a separately kept list of keys, then inspects each row, so that
// both a wrong key and a wrong entry under a right key are found.
TEST(AclTable, HoldsExactlyTheGrantedKeysEachWithItsThreeEntries) {
    auto table = build_grant_table(workspace_settings(),
                                   commands::family_vocabularies(TestCommands::excluded));
    ASSERT_TRUE(table.has_value()) << table.error().message;
    const std::vector<std::string> expected = granted_keys();
    // Guards the reference list itself: were it shortened together with the catalogue, the set
    // comparison alone would still pass.
    ASSERT_EQ(expected.size(), 94U);
    EXPECT_EQ(keys_of(table->allowed), std::set<std::string>(expected.begin(), expected.end()));

    for (const auto& [key, entries] : table->allowed) {
        SCOPED_TRACE(key);
        // The checks below index up to 2, so a row of another length has to stop the test here.
        ASSERT_EQ(entries.size(), 3U);
        // Entry order is fixed as local, bare host, www host. The local entry has no URL pattern
        // at all, hence the null pointer.
        EXPECT_EQ(entries[0].context.kind, ExecutionContext::Kind::local);
        EXPECT_EQ(entries[0].context.pattern, nullptr);
        EXPECT_EQ(entries[1].context.kind, ExecutionContext::Kind::remote);
        EXPECT_EQ(entries[1].context.pattern_text, "https://velta.app/*");
        EXPECT_EQ(entries[2].context.kind, ExecutionContext::Kind::remote);
        EXPECT_EQ(entries[2].context.pattern_text, "https://www.velta.app/*");
        for (const GrantEntry& entry : entries) {
            // Admission rests on the window label alone. With no web view pattern, any web view
            // inside "main" is covered, and a web view called "main" in another window is not.
            EXPECT_EQ(entry.window_patterns, std::vector<std::string>{"main"});
            EXPECT_TRUE(entry.webview_patterns.empty());
            // No row has a scope of its own; the opener's URLs belong to the family and are stored
            // once, outside the rows.
            EXPECT_FALSE(entry.scope_id.has_value());
        }
        // The 94 rows share the two compiled patterns instead of compiling 188.
        EXPECT_EQ(entries[1].context.pattern, table->allowed.begin()->second[1].context.pattern);
    }
    EXPECT_TRUE(table->denied.empty());
    EXPECT_TRUE(table->command_scopes.empty());
    EXPECT_FALSE(table->app_manifest);
    // Of all granted families just the opener has a scope. Its entries keep the catalogue's order,
    // so index 2 is the http pattern.
    ASSERT_EQ(table->family_scopes.size(), 1U);
    const Scope& opener = table->family_scopes.at("opener");
    ASSERT_EQ(opener.allow.size(), 4U);
    EXPECT_EQ(*opener.allow[2].map()->at("url").string(), "http://*");
    EXPECT_TRUE(opener.deny.empty());
}

// Builds both tables and derives the expected one from the smaller, which proves that the switch
// adds these four keys and changes no other.
TEST(AclTable, TestFamilyOnlyWhenAsked) {
    auto without = build_grant_table(workspace_settings(),
                                     commands::family_vocabularies(TestCommands::excluded));
    auto with = build_grant_table(workspace_settings(),
                                  commands::family_vocabularies(TestCommands::included));
    ASSERT_TRUE(without.has_value());
    ASSERT_TRUE(with.has_value());
    std::set<std::string> expected = keys_of(without->allowed);
    for (const char* key : {"plugin:test|echo", "plugin:test|echo_task", "plugin:test|stream",
                            "plugin:test|unhandled_keys"}) {
        EXPECT_FALSE(without->allowed.contains(key)) << key;
        expected.insert(key);
    }
    EXPECT_EQ(keys_of(with->allowed), expected);
    const auto& echo = with->allowed.at("plugin:test|echo");
    // The added rows get the same three contexts and the same window as the ordinary ones, so the
    // test commands are not open to further origins.
    ASSERT_EQ(echo.size(), 3U);
    EXPECT_EQ(echo[1].context.pattern_text, "https://velta.app/*");
    EXPECT_EQ(echo[0].window_patterns, std::vector<std::string>{"main"});
}

TEST(AclTable, PatternsComeFromTheWindowAddress) {
    auto table = build_grant_table(testing::settings_for("https://Work.Example.test:8443/x/"),
                                   commands::family_vocabularies(TestCommands::excluded));
    ASSERT_TRUE(table.has_value()) << table.error().message;
    const auto& entries = table->allowed.at("plugin:window|title");
    EXPECT_EQ(entries[1].context.pattern_text, "https://work.example.test/*");
    EXPECT_EQ(entries[2].context.pattern_text, "https://www.work.example.test/*");
}

// Characters that URL pattern syntax reads as wildcards or groups are legal in a domain; the
// table must match such a host literally.
TEST(AclTable, WorkspaceHostIsMatchedLiterally) {
    // Valid as a domain, yet it contains a star, a plus and parentheses, each of which has a
    // meaning in a pattern.
    auto table = build_grant_table(testing::settings_for("https://a*b+(c).test/app/"),
                                   commands::family_vocabularies(TestCommands::excluded));
    ASSERT_TRUE(table.has_value()) << table.error().message;
    // Index 1 is the entry for the bare host. The first URL repeats the host exactly; the second
    // replaces the star with other characters, the third replaces the star and plus part, and
    // neither may match.
    const web::UrlPattern& apex = *table->allowed.at("plugin:window|title")[1].context.pattern;
    EXPECT_TRUE(apex.test("https://a*b+(c).test/app/"));
    EXPECT_FALSE(apex.test("https://aXXb+(c).test/app/"));
    EXPECT_FALSE(apex.test("https://abbb(c).test/app/"));
}

// The remote patterns are derived from the window address, so settings without one must give an
// error and not a table that lacks its remote rows.
TEST(AclTable, NoWorkspaceHostFailsTheBuild) {
    config::AppSettings settings = workspace_settings();
    // An app path names a bundled page and has no host. The second case, further down, removes the
    // windows altogether.
    settings.app.windows.front().url = config::WebviewUrl::app_path("index.html");
    EXPECT_FALSE(build_grant_table(settings, commands::family_vocabularies(TestCommands::excluded))
                     .has_value());
    settings.app.windows.clear();
    EXPECT_FALSE(build_grant_table(settings, commands::family_vocabularies(TestCommands::excluded))
                     .has_value());
}

// Fixes how a short pattern is completed, since the parts left out of it decide how far a grant
// reaches.
TEST(AclPattern, ConstructionRules) {
    struct Row {
        const char* pattern;
        const char* url;
        bool matches;
    };
    const Row rows[] = {
        // A host without a port admits the default port only.
        {"https://velta.app/*", "https://velta.app:443/", true},
        {"https://velta.app/*", "https://velta.app:8443/", false},
        {"https://velta.app:*/*", "https://velta.app:8443/", true},
        // An absent or "/" path, an absent or empty search or hash match anything.
        {"https://velta.app", "https://velta.app/deep/path?q=1#f", true},
        {"https://velta.app/", "https://velta.app/deep/path", true},
        {"https://velta.app/app", "https://velta.app/app?x#y", true},
        {"https://velta.app/app", "https://velta.app/app/more", false},
        {"https://velta.app/app?", "https://velta.app/app?x=1", true},
        {"https://velta.app/app?a=1", "https://velta.app/app?a=2", false},
        {"https://velta.app/app#top", "https://velta.app/app#bottom", false},
        // Unmentioned credentials match anything; matching is case-sensitive after
        // canonicalisation (hosts are lower-cased by both sides).
        {"https://velta.app/*", "https://u:p@velta.app/", true},
        {"https://velta.app/App/*", "https://velta.app/app/x", false},
    };
    for (const Row& row : rows) {
        auto pattern = compile_url_pattern(row.pattern);
        ASSERT_TRUE(pattern.has_value()) << row.pattern << ": " << pattern.error().message;
        // The Boolean is compared instead of being asserted true, so rows that must not match are
        // checked by the same line.
        EXPECT_EQ((*pattern)->test(std::string_view(row.url)), row.matches)
            << row.pattern << " vs " << row.url;
    }
    // The first three lack a scheme, so there is nothing to anchor the host to; the last two open
    // a group that is never closed.
    for (const char* bad : {"velta.app/*", "/app/*", "", "https://velta.app/(", "https://{"}) {
        EXPECT_FALSE(compile_url_pattern(bad).has_value()) << bad;
    }
}

// Uses a hand-made catalogue to reach shapes the program's own grants lack: a denial, a web view
// pattern, a command with its own scope, and a grant without a local context.
TEST(AclResolve, GeneralGrantShapes) {
    PermissionCatalogue catalogue;
    FamilyPermissions fs;
    fs.permissions.emplace("allow-read", Permission{"allow-read", {"read"}, {}, std::nullopt});
    fs.permissions.emplace("deny-write", Permission{"deny-write", {}, {"write"}, std::nullopt});
    // The first inner list holds the allowed entries, the second, empty here, the denied ones.
    Scope home{{AclValue(AclValue::Map{{"path", AclValue("$HOME/*")}})}, {}};
    fs.permissions.emplace("allow-read-home", Permission{"allow-read-home", {"read"}, {}, home});
    // The order in this set matters: it puts the unscoped read ahead of the scoped one in the
    // resolved row.
    fs.default_set = PermissionSet{"default", "", {"allow-read", "deny-write", "allow-read-home"}};
    catalogue.families.emplace("fs", std::move(fs));

    // With local switched off and one remote URL, each permission gives one entry. The set brings
    // two for read, and naming fs:allow-read again would make a third if repeats were not dropped.
    Grant grant{.permissions = {"fs:default", "fs:allow-read"},
                .windows = {"main*"},
                .webviews = {"panel-?"},
                .local = false,
                .remote_urls = {"https://one.test/*"}};
    auto table = resolve_grant(catalogue, grant);
    ASSERT_TRUE(table.has_value()) << table.error().message;
    const auto& read = table->allowed.at("plugin:fs|read");
    // The unscoped grant and the scoped one stay separate entries, in resolution order; the
    // repeated reference adds nothing.
    ASSERT_EQ(read.size(), 2U);
    EXPECT_FALSE(read[0].scope_id.has_value());
    // Asserted first because the id is then used as the key into command_scopes, where the scope
    // itself is stored.
    ASSERT_TRUE(read[1].scope_id.has_value());
    EXPECT_EQ(table->command_scopes.at(*read[1].scope_id).allow, home.allow);
    EXPECT_EQ(read[0].webview_patterns, std::vector<std::string>{"panel-?"});
    // A denial resolves into its own map with the same kind of key; "write" must not turn up among
    // the allowed rows through it.
    EXPECT_EQ(keys_of(table->denied), std::set<std::string>{"plugin:fs|write"});
    // The scope came with the command "read", so it belongs to that command and does not spread to
    // the family.
    EXPECT_TRUE(table->family_scopes.empty());

    struct Bad {
        const char* what;
        Grant grant;
    };
    // Each row has one fault, and resolving must fail as a whole: a grant with an unusable part
    // yields no table, not a smaller one.
    const Bad bad[] = {
        {"unknown permission", Grant{.permissions = {"fs:allow-delete"}, .windows = {"main"}}},
        {"unknown family", Grant{.permissions = {"nope:default"}, .windows = {"main"}}},
        {"pattern without protocol",
         Grant{.permissions = {"fs:default"}, .windows = {"main"}, .remote_urls = {"one.test/*"}}},
        {"label glob with an open class",
         Grant{.permissions = {"fs:default"}, .windows = {"main[0-9"}}},
        {"label glob ending in a backslash",
         Grant{.permissions = {"fs:default"}, .webviews = {"main\\"}}},
    };
    for (const Bad& row : bad) {
        EXPECT_FALSE(resolve_grant(catalogue, row.grant).has_value()) << row.what;
    }
}

} // namespace
} // namespace velta::bridge::acl
