// The grant check on its own: origin classification, the 94 keys from every admitted origin,
// the hostile rows, the grant-required rule, and the scope caches.

#include "acl_test_support.hpp"
#include "bridge/acl/access_control.hpp"
#include "commands/vocabularies.hpp"
#include "config/build_values.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace velta::bridge::acl {
namespace {

using testing::granted_keys;
using testing::workspace_settings;

// A text that does not parse marks the test as failed but still returns an empty Url, so the
// remaining rows of a table are run.
web::Url url(std::string_view text) {
    auto parsed = web::parse_url(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(web::Url{});
}

// Builds the access control from the workspace settings and the real vocabularies, with the test
// family left out unless a test asks for it.
std::shared_ptr<AccessControl> program_access(TestCommands test = TestCommands::excluded) {
    auto access = build_access_control(workspace_settings(), commands::family_vocabularies(test));
    EXPECT_TRUE(access.has_value()) << access.error().message;
    return *access;
}

// Puts one question to the check. The labels default to "main", so a test spells them out only
// when they matter.
AccessDecision ask(const AccessControl& access, std::string_view key, std::string_view origin,
                   std::string_view window = "main", std::string_view webview = "main") {
    const web::Url origin_url = url(origin);
    // The prefix with its colon decides which rule applies: "plugin:window" is treated as a family
    // command even without a bar, while "plugin" and "plugi:window|title" are application
    // commands.
    return access.check(AccessQuery{.command = key,
                                    .family_command = key.size() >= 7 && key.starts_with("plugin:"),
                                    .origin = origin_url,
                                    .window_label = window,
                                    .webview_label = webview});
}

// Sorts addresses into local and remote before any grant is looked at. The near misses matter
// most: localhost over http or https is remote, and so is a scheme that merely begins with skiff.
TEST(AclOrigin, Classification) {
    auto rules = OriginRules::from_settings(workspace_settings());
    ASSERT_TRUE(rules.has_value());
    struct Row {
        const char* url;
        bool local;
    };
    const Row rows[] = {
        {"skiff://localhost", true},       {"skiff://localhost/index.html?x#y", true},
        {"skiff://localhost:8080/", true}, // same scheme and domain; the port is not compared
        {"skiff://elsewhere/", true},      // a private scheme of the shell
        {"ipc://localhost/", true},        {"https://velta.app/app/", false},
        {"http://localhost/", false},      {"https://localhost/", false},
        {"file:///index.html", false},     {"about:blank", false},
        {"data:text/html,<p>hi", false},   {"blob:https://velta.app/6c1d", false},
        {"skiffx://localhost/", false},
    };
    for (const Row& row : rows) {
        const RequestOrigin origin = classify_origin(*rules, url(row.url));
        EXPECT_EQ(origin.kind == RequestOrigin::Kind::local, row.local) << row.url;
        if (origin.kind == RequestOrigin::Kind::remote) {
            // A remote origin keeps the full address and not just its host, because the grant
            // patterns are matched against it later.
            EXPECT_EQ(origin.url->href(), url(row.url).href());
        }
    }
}

// Settings may name a web address as the source of the frontend. Pages from it then count as
// local, but here the port takes part in the comparison: 1430 is local and 1431 is remote.
TEST(AclOrigin, FrontendAddressCountsAsLocal) {
    config::AppSettings settings = workspace_settings();
    settings.build.frontend_dist = "http://127.0.0.1:1430/";
    auto rules = OriginRules::from_settings(settings);
    ASSERT_TRUE(rules.has_value());
    EXPECT_EQ(classify_origin(*rules, url("http://127.0.0.1:1430/page")).kind,
              RequestOrigin::Kind::local);
    EXPECT_EQ(classify_origin(*rules, url("http://127.0.0.1:1431/")).kind,
              RequestOrigin::Kind::remote);
}

// Crosses the 94 keys with nine addresses, 846 questions in all, so a key that lost just one of
// its contexts is found along with the origin concerned.
TEST(AclCheck, EveryGrantedKeyPassesFromEveryAdmittedOrigin) {
    const auto access = program_access();
    struct Origin {
        const char* url;
        ExecutionContext::Kind matched;
        const char* pattern;
    };
    const Origin origins[] = {
        {"https://velta.app/app/", ExecutionContext::Kind::remote, "https://velta.app/*"},
        {"https://velta.app", ExecutionContext::Kind::remote, "https://velta.app/*"},
        {"https://velta.app/app/doc/42?view=grid&x=%20#comment-7", ExecutionContext::Kind::remote,
         "https://velta.app/*"},
        {"https://velta.app:443/other", ExecutionContext::Kind::remote, "https://velta.app/*"},
        {"https://VELTA.app/app/", ExecutionContext::Kind::remote, "https://velta.app/*"},
        {"https://www.velta.app/app/settings?tab=2#top", ExecutionContext::Kind::remote,
         "https://www.velta.app/*"},
        {"https://www.velta.app", ExecutionContext::Kind::remote, "https://www.velta.app/*"},
        {"skiff://localhost", ExecutionContext::Kind::local, ""},
        {"skiff://localhost/index.html", ExecutionContext::Kind::local, ""},
    };
    for (const std::string& key : granted_keys()) {
        for (const Origin& origin : origins) {
            const AccessDecision decision = ask(*access, key, origin.url);
            // Asserted because a refused call has a null grants pointer, which the next lines
            // would read through.
            ASSERT_EQ(decision.access, Access::allowed) << key << " from " << origin.url;
            ASSERT_NE(decision.grants, nullptr);
            const auto& entries = decision.grants->entries();
            ASSERT_EQ(entries.size(), 1U) << key << " from " << origin.url;
            EXPECT_EQ(entries[0]->context.kind, origin.matched);
            EXPECT_EQ(entries[0]->context.pattern_text, origin.pattern);
        }
    }
}

// Varies one part at a time, the host, scheme, port, window or key, and keeps the rest valid, so a
// refusal can be put down to that part.
TEST(AclCheck, HostileCallsAreRefused) {
    const auto access = program_access();
    struct Row {
        const char* key;
        const char* origin;
        const char* window;
        const char* webview;
    };
    const Row rows[] = {
        // Other hosts.
        {"plugin:window|title", "https://api.velta.app/", "main", "main"},
        {"plugin:window|title", "https://evil.www.velta.app/", "main", "main"},
        {"plugin:window|title", "https://www.www.velta.app/", "main", "main"},
        {"plugin:window|title", "https://velta.app.evil.test/app/", "main", "main"},
        {"plugin:window|title", "https://evilvelta.app/", "main", "main"},
        {"plugin:window|title", "https://velta.app./", "main", "main"},
        {"plugin:window|title", "https://xn--vlta-8nd.app/", "main", "main"},
        {"plugin:window|title", "https://v\xd0\xb5lta.app/", "main", "main"}, // Cyrillic e
        // User-info tricks: the host is the part after the "@".
        {"plugin:window|title", "https://velta.app@evil.test/", "main", "main"},
        {"plugin:window|title", "https://www.velta.app:pw@evil.test/app/", "main", "main"},
        {"plugin:window|title", "https://evil.test/@velta.app/", "main", "main"},
        // Scheme and port.
        {"plugin:window|title", "http://velta.app/app/", "main", "main"},
        {"plugin:window|title", "http://www.velta.app/", "main", "main"},
        {"plugin:window|title", "wss://velta.app/", "main", "main"},
        {"plugin:window|title", "https://velta.app:8443/app/", "main", "main"},
        {"plugin:window|title", "https://www.velta.app:444/", "main", "main"},
        // Opaque and null origins.
        {"plugin:window|title", "about:blank", "main", "main"},
        {"plugin:window|title", "data:text/html,<script>1</script>", "main", "main"},
        {"plugin:window|title", "blob:https://velta.app/4f1e", "main", "main"},
        {"plugin:window|title", "file:///Users/x/velta.app/index.html", "main", "main"},
        // Windows other than `main`, whatever the web view is called.
        {"plugin:window|title", "https://velta.app/app/", "Main", "main"},
        {"plugin:window|title", "https://velta.app/app/", "main2", "main"},
        {"plugin:window|title", "https://velta.app/app/", "", "main"},
        {"plugin:window|title", "skiff://localhost/", "other", "other"},
        // Keys without "|", near misses and known but ungranted commands.
        {"plugin:window", "https://velta.app/app/", "main", "main"},
        {"plugin:window", "skiff://localhost/", "main", "main"},
        {"plugin:window|", "https://velta.app/app/", "main", "main"},
        {"plugin:window|title|x", "https://velta.app/app/", "main", "main"},
        {"plugin:Window|title", "https://velta.app/app/", "main", "main"},
        {"plugin:core:window|title", "https://velta.app/app/", "main", "main"},
        {"plugin:window|set_title", "https://velta.app/app/", "main", "main"},
        {"plugin:window|set_title", "skiff://localhost/", "main", "main"},
        {"plugin:opener|open_path", "https://velta.app/app/", "main", "main"},
        {"plugin:opener|open_path", "skiff://localhost/", "main", "main"},
        {"plugin:webview|print", "https://velta.app/app/", "main", "main"},
        {"plugin:window|close", "skiff://localhost/", "main", "main"},
        {"plugin:test|echo", "https://velta.app/app/", "main", "main"},
        // Application commands from a remote page always need a grant.
        {"hello", "https://velta.app/app/", "main", "main"},
        {"plugin", "https://velta.app/app/", "main", "main"},
    };
    for (const Row& row : rows) {
        const AccessDecision decision = ask(*access, row.key, row.origin, row.window, row.webview);
        // Origins, windows and keys that fail all end in the same answer: the decision does not
        // say which part was at fault.
        EXPECT_EQ(decision.access, Access::refused)
            << row.key << " from " << row.origin << " in " << row.window << "/" << row.webview;
        // A refusal hands out no entries, so no scope can be read from it.
        EXPECT_EQ(decision.grants, nullptr);
    }
}

// Covers the two ways past the grant table: application commands from a local page, and the
// channel fetch from anywhere.
TEST(AclCheck, WhatNeedsNoGrant) {
    const auto access = program_access();
    // An application command from a local page needs no grant (no app manifest): it goes on,
    // carrying no entries, to be answered "not found".
    for (const char* key : {"hello", "plugin", "plugi:window|title"}) {
        const AccessDecision decision = ask(*access, key, "skiff://localhost/index.html");
        EXPECT_EQ(decision.access, Access::allowed) << key;
        // Allowed with a null pointer means that no grant was involved. Code that reads scopes has
        // to accept this, as command_scopes does further down.
        EXPECT_EQ(decision.grants, nullptr);
    }
    // Neither the host nor the window is covered by a grant, so the call can pass only through the
    // exception for this one key.
    const AccessDecision fetch =
        ask(*access, "plugin:__SKIFF_CHANNEL__|fetch", "https://evil.test/", "other", "other");
    EXPECT_EQ(fetch.access, Access::allowed);
}

// Asks for the four test commands from each kind of admitted origin, then from a foreign host and
// from another window, which stay refused.
TEST(AclCheck, TestFamilyFollowsTheBuildSwitch) {
    const auto with = program_access(TestCommands::included);
    for (const char* key : {"plugin:test|echo", "plugin:test|echo_task", "plugin:test|stream",
                            "plugin:test|unhandled_keys"}) {
        EXPECT_EQ(ask(*with, key, "https://velta.app/app/").access, Access::allowed) << key;
        EXPECT_EQ(ask(*with, key, "https://www.velta.app/").access, Access::allowed) << key;
        EXPECT_EQ(ask(*with, key, "skiff://localhost/").access, Access::allowed) << key;
        EXPECT_EQ(ask(*with, key, "https://evil.test/").access, Access::refused) << key;
        EXPECT_EQ(ask(*with, key, "https://velta.app/", "other").access, Access::refused) << key;
    }
    // The grant covers the commands listed in the vocabulary and not the prefix, so an unknown
    // name in the same family is refused.
    EXPECT_EQ(ask(*with, "plugin:test|other", "https://velta.app/").access, Access::refused);

    // The form the shell uses follows this binary's build switch.
    const auto compiled =
        build_access_control(workspace_settings(), commands::builtin_vocabularies()).value();
    // The expected result is taken from the same build constant, so this line holds in both kinds
    // of build.
    EXPECT_EQ(ask(*compiled, "plugin:test|echo", "https://velta.app/").access,
              config::build::test_commands ? Access::allowed : Access::refused);
}

// A small table with denials, web view patterns and command scopes, which the program's own
// table does not use.
std::shared_ptr<AccessControl> general_access() {
    // Read, write and their variants live in one family, "fs", so that allow, deny and scope meet
    // on the same two commands.
    PermissionCatalogue catalogue;
    FamilyPermissions fs;
    fs.permissions.emplace("allow-read", Permission{"allow-read", {"read"}, {}, std::nullopt});
    fs.permissions.emplace("allow-write", Permission{"allow-write", {"write"}, {}, std::nullopt});
    fs.permissions.emplace("deny-write", Permission{"deny-write", {}, {"write"}, std::nullopt});
    fs.permissions.emplace("scope-docs",
                           Permission{"scope-docs", {"read"}, {}, Scope{{AclValue("docs/*")}, {}}});
    // Carries both an allowed and a denied entry, which lets the scope test see that the two lists
    // are kept apart.
    fs.permissions.emplace(
        "scope-tmp",
        Permission{
            "scope-tmp", {"read"}, {}, Scope{{AclValue("tmp/*")}, {AclValue("tmp/secret")}}});
    // Names no command, so its scope goes to the family and must stay out of the command scopes of
    // "read".
    fs.permissions.emplace("family-wide",
                           Permission{"family-wide", {}, {}, Scope{{AclValue("any/*")}, {}}});
    catalogue.families.emplace("fs", std::move(fs));

    // Two local grants overlap on "read", one by web view label and one by window label. The last
    // two meet on "write" at the same remote address, one denying and one allowing it.
    auto table = resolve_grants(
        catalogue, {
                       Grant{.permissions = {"fs:allow-read", "fs:allow-write", "fs:family-wide"},
                             .webviews = {"panel-*"},
                             .local = true},
                       Grant{.permissions = {"fs:scope-docs", "fs:scope-tmp"},
                             .windows = {"main"},
                             .local = true},
                       Grant{.permissions = {"fs:deny-write"},
                             .windows = {"nobody"},
                             .local = false,
                             .remote_urls = {"https://velta.app/*"}},
                       Grant{.permissions = {"fs:allow-write"},
                             .windows = {"main"},
                             .local = false,
                             .remote_urls = {"https://velta.app/*"}},
                   });
    EXPECT_TRUE(table.has_value()) << table.error().message;
    auto rules = OriginRules::from_settings(workspace_settings());
    return AccessControl::create(std::move(*table), *rules);
}

// Shows what wins when rules overlap: a web view match is enough on its own, and a denial beats an
// allowance for the origin it names.
TEST(AclCheck, DenialsAndLabelPatterns) {
    const auto access = general_access();
    // A web view pattern admits the call whatever the window is called.
    EXPECT_EQ(ask(*access, "plugin:fs|read", "skiff://localhost/", "tools", "panel-7").access,
              Access::allowed);
    // "panel" lacks the dash that panel-* asks for, and the window "tools" is not "main", so
    // neither label admits the call.
    EXPECT_EQ(ask(*access, "plugin:fs|read", "skiff://localhost/", "tools", "panel").access,
              Access::refused);
    // The denial applies to the remote origin it names, even though its labels match nothing
    // and another grant allows the command there.
    EXPECT_EQ(ask(*access, "plugin:fs|write", "https://velta.app/", "main", "main").access,
              Access::refused);
    // It does not reach local pages.
    EXPECT_EQ(ask(*access, "plugin:fs|write", "skiff://localhost/", "x", "panel-1").access,
              Access::allowed);
}

// A value that is not a string becomes "?", which appears in no expected list and so shows up in a
// comparison.
std::string text_of(const AclValue& value) {
    return value.string() ? *value.string() : "?";
}

TEST(AclScopes, CommandScopesGatherInEntryOrderAndConvertOnce) {
    const auto access = general_access();
    // Counts converter runs, which makes caching visible from outside. It is atomic because the
    // threaded test below uses the same kind of counter from several threads.
    std::atomic<int> conversions{0};
    const ScopeConverter<std::string> convert = [&](const AclValue& value) -> Result<std::string> {
        ++conversions;
        return text_of(value);
    };
    // Chosen to satisfy both local grants: panel-2 fits the web view pattern, and "main" fits the
    // window of the scoped ones.
    const AccessDecision decision =
        ask(*access, "plugin:fs|read", "skiff://localhost/", "main", "panel-2");
    ASSERT_EQ(decision.access, Access::allowed);
    // The web view grant (no scope), then the two scoped window grants.
    ASSERT_EQ(decision.grants->entries().size(), 3U);
    // Repeats the same request so that later rounds can be served from the stored result.
    for (int round = 0; round < 3; ++round) {
        auto scopes = access->command_scopes(decision.grants.get(), convert);
        ASSERT_TRUE(scopes.has_value());
        EXPECT_EQ(scopes->allow, (std::vector<std::string>{"docs/*", "tmp/*"}));
        EXPECT_EQ(scopes->deny, (std::vector<std::string>{"tmp/secret"}));
    }
    EXPECT_EQ(conversions.load(), 3);

    // A call that needed no grant has no entries, and the result is an empty scope, not an error.
    auto none = access->command_scopes(nullptr, convert);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->allow.empty() && none->deny.empty());
}

// Lets eight threads ask for the same scope at about the same time, to show that the first use
// converts it once and the others receive that result.
TEST(AclScopes, FamilyScopeIsConvertedOnceUnderConcurrentFirstUse) {
    const auto access = program_access();
    std::atomic<int> conversions{0};
    const ScopeConverter<std::string> convert = [&](const AclValue& value) -> Result<std::string> {
        ++conversions;
        const AclValue::Map* map = value.map();
        if (map == nullptr || !map->contains("url")) {
            return fail("not a URL entry");
        }
        return text_of(map->at("url"));
    };
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves while they run.
    std::vector<std::shared_ptr<const ScopeEntries<std::string>>> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop variable changes while earlier threads
        // may still be starting.
        threads.emplace_back([&, i] { seen[i] = access->family_scope("opener", convert).value(); });
    }
    // Joining comes before the counter and the results are read; until then the threads still
    // write to them.
    for (auto& thread : threads) {
        thread.join();
    }
    // The opener has four URL entries, so four runs mean one conversion; eight separate ones would
    // give 32.
    EXPECT_EQ(conversions.load(), 4);
    for (const auto& scope : seen) {
        // Comparing shared pointers compares addresses, so equal copies would not pass.
        EXPECT_EQ(scope, seen.front()); // the one stored conversion, shared
    }
    EXPECT_EQ(seen.front()->allow,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(seen.front()->deny.empty());

    // A family without a scope gives a pointer to an empty scope and not null, so callers can read
    // both lists without asking first.
    auto absent = access->family_scope("window", convert);
    ASSERT_TRUE(absent.has_value());
    EXPECT_TRUE((*absent)->allow.empty() && (*absent)->deny.empty());

    // A different entry type is a separate conversion, and a failing one fails the command.
    const ScopeConverter<int> refuse = [](const AclValue&) -> Result<int> {
        return fail("unsupported entry");
    };
    // The strings stored earlier for "opener" must not be handed out for int. The new conversion
    // runs, fails, and its message reaches the caller unchanged.
    auto failed = access->family_scope("opener", refuse);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "unsupported entry");
}

} // namespace
} // namespace velta::bridge::acl
