// The grant check inside a real Bridge: what the page receives on the wire for granted,
// refused and not-found calls, on both transports, and the scope a granted call carries to its
// family.

#include "acl_test_support.hpp"
#include "bridge/acl/access_control.hpp"
#include "bridge_fixture.hpp"
#include "commands/vocabularies.hpp"
#include "test_support/bridge_call.hpp"

#include <gtest/gtest.h>

namespace velta::bridge::acl {
namespace {

using bridge::testing::FakeHost;
using bridge::testing::test_key;
using test_support::Answer;

// Stands in for a family with a few of its commands, answering with the command's name.
class StubFamily final : public CommandFamily {
public:
    // Each handler captures its own copy of the command name, because the vector it came from is
    // gone once the constructor returns. A JSON string equal to the command name therefore proves
    // which handler ran.
    StubFamily(std::string name, std::vector<std::string> commands) : m_name(std::move(name)) {
        for (std::string& command : commands) {
            m_commands.add(command, RunMode::immediate, [command](Invocation& /*call*/) {
                return BridgeAnswer::json(nlohmann::json(command));
            });
        }
    }
    // `open_url` answers the URL scope it works under, as the opener reads it.
    StubFamily& with_scope_probe() {
        // Added apart from the plain commands because its answer has to come from the grant
        // check's result: it shows that the scope travelled with the invocation.
        m_commands.add("open_url", RunMode::immediate, [](Invocation& call) {
            const ScopeConverter<std::string> convert =
                [](const AclValue& value) -> Result<std::string> {
                // An entry that is not a map with a "url" key makes the conversion fail, and the
                // probe then answers with that message as an error rather than with a shortened
                // list.
                if (value.map() == nullptr || !value.map()->contains("url")) {
                    return fail("not a URL entry");
                }
                return *value.map()->at("url").string();
            };
            auto scope = effective_scope(call, "opener", convert);
            if (!scope) {
                return BridgeAnswer::failure(scope.error().message);
            }
            // Both lists go into the answer even when empty, so a test can tell "no denials" from
            // a missing field.
            return BridgeAnswer::json(
                nlohmann::json{{"allow", scope->allow}, {"deny", scope->deny}});
        });
        return *this;
    }
    [[nodiscard]] std::string_view name() const override { return m_name; }
    [[nodiscard]] const Command* find_command(std::string_view name) const override {
        return m_commands.find(name);
    }

private:
    std::string m_name;
    CommandTable m_commands;
};

// Joins the workspace's access control, a registry of a few families and a Bridge, so that a call
// passes through the grant check and the dispatch together. Some granted families, such as tray
// and app, are left out on purpose of the registry, which makes "granted but not found"
// observable.
class AclBridge {
public:
    // The switch changes only the vocabularies behind the grants. The test family is registered
    // either way, so with the default argument a refused plugin:test|echo comes from the grant
    // check and not from an absent family.
    explicit AclBridge(TestCommands test_commands = TestCommands::excluded) {
        access = build_access_control(testing::workspace_settings(),
                                      commands::family_vocabularies(test_commands))
                     .value();
        (void)families.add(std::make_unique<StubFamily>(
            "window", std::vector<std::string>{"inner_size", "title"}));
        auto opener =
            std::make_unique<StubFamily>("opener", std::vector<std::string>{"reveal_item_in_dir"});
        opener->with_scope_probe();
        (void)families.add(std::move(opener));
        (void)families.add(commands::make_test_family());
        (void)families.add(make_channel_family());
        // Built last, once the access control exists and the families are registered. The two
        // callbacks capture this, which ties the bridge to the address of this object.
        bridge.emplace(
            test_key, families, make_access_check(access),
            WebviewAccess{
                .window_of = [this](const std::string& label) -> std::optional<std::string> {
                    auto it = windows.find(label);
                    // A web view label that is not in the map has no window, which is reported as
                    // an empty optional and not as an empty label.
                    if (it == windows.end()) {
                        return std::nullopt;
                    }
                    return it->second;
                },
                .evaluate = [this](const std::string& /*label*/,
                                   std::string script) { scripts.push_back(std::move(script)); }},
            host, pool);
    }
    // This body runs before members are destroyed. Without it the bridge, declared last, would go
    // first while the pool was still up.
    ~AclBridge() { pool.shutdown(); }
    // A copy would hold callbacks that still point at the first object's windows and scripts.
    AclBridge(const AclBridge&) = delete;
    AclBridge& operator=(const AclBridge&) = delete;

    // Answered at once: nothing here waits for the task pool.
    Answer call(std::string_view command, std::string_view origin,
                std::string_view webview = "main") {
        return test_support::call_bridge(
            *bridge, test_support::call_request(command, nlohmann::json::object(), test_key, origin,
                                                webview));
    }

    // Declaration order matters: members are destroyed in reverse, so the bridge goes before the
    // host, pool and families it was constructed with.
    FakeHost host;
    TaskPool pool{1};
    FamilyRegistry families;
    std::shared_ptr<AccessControl> access;
    // Maps a web view label to the label of its window. "panel" sits in the window "main", while
    // "other" has a window of its own that the grants do not name.
    std::map<std::string, std::string> windows{
        {"main", "main"}, {"panel", "main"}, {"other", "other"}};
    // Answers on the message path arrive as scripts to run in the page; they are kept here in
    // order instead of being run.
    std::vector<std::string> scripts;
    std::optional<Bridge> bridge;
};

// The wire carries JSON, so an expected text needs its quotes and escapes: title becomes "title"
// with the quotes included.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump();
}

// The refusal repeats the key as the page sent it, prefix included, unlike the not-found answers,
// which name just the family or the command.
std::string acl(const std::string& key) {
    return quoted("Command " + key + " not allowed by ACL");
}

// Each row is one call on the same bridge, so the table also shows that a refusal leaves later
// calls unaffected.
TEST(AclOnTheWire, WhatThePageReceives) {
    AclBridge shell;
    struct Row {
        const char* command;
        const char* origin;
        const char* webview;
        const char* response;
        std::string body;
    };
    const Row rows[] = {
        // Granted and provided.
        {"plugin:window|inner_size", "https://velta.app", "main", "ok", quoted("inner_size")},
        {"plugin:window|title", "https://www.velta.app", "main", "ok", quoted("title")},
        {"plugin:window|title", "skiff://localhost", "main", "ok", quoted("title")},
        // Another web view in the window `main` is admitted by the window pattern.
        {"plugin:window|title", "https://velta.app", "panel", "ok", quoted("title")},
        // Granted, then not found: the family is missing, or does not know the command.
        {"plugin:tray|new", "https://velta.app", "main", "error", quoted("plugin tray not found")},
        {"plugin:app|version", "skiff://localhost", "main", "error",
         quoted("plugin app not found")},
        {"plugin:window|activity_name", "https://velta.app", "main", "error",
         quoted("Command activity_name not found")},
        // Refused, with the full key as sent, before any family is looked at.
        {"plugin:webview|print", "https://velta.app", "main", "error", acl("plugin:webview|print")},
        {"plugin:window|set_title", "skiff://localhost", "main", "error",
         acl("plugin:window|set_title")},
        {"plugin:opener|open_path", "https://velta.app", "main", "error",
         acl("plugin:opener|open_path")},
        {"plugin:window", "https://velta.app", "main", "error", acl("plugin:window")},
        {"plugin:window|title", "https://velta.app:8443", "main", "error",
         acl("plugin:window|title")},
        {"plugin:window|title", "http://velta.app", "main", "error", acl("plugin:window|title")},
        {"plugin:window|title", "https://app.velta.app", "main", "error",
         acl("plugin:window|title")},
        {"plugin:window|title", "https://velta.app", "other", "error", acl("plugin:window|title")},
        {"plugin:test|echo", "https://velta.app", "main", "error", acl("plugin:test|echo")},
        // Application commands: refused from the workspace, not found from the local page.
        {"hello", "https://velta.app", "main", "error", acl("hello")},
        {"hello", "skiff://localhost", "main", "error", quoted("Command hello not found")},
        // The channel fetch is never refused, whoever asks.
        {"plugin:__SKIFF_CHANNEL__|fetch", "https://evil.test", "other", "error",
         quoted("missing channel id header")},
    };
    for (const Row& row : rows) {
        const Answer answer = shell.call(row.command, row.origin, row.webview);
        SCOPED_TRACE(std::string(row.command) + " from " + row.origin + " in " + row.webview);
        // Errors travel with status 200 as well; the response field is what separates "ok" from
        // "error".
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.response, row.response);
        EXPECT_EQ(answer.text, row.body);
    }
}

// Sends envelopes the way a page's script message does and reads the answer from the script the
// bridge evaluates. The origin decides twice: whether the call is granted, and in which document
// the answer may run.
TEST(AclOnTheWire, MessagePathUsesTheSendingDocument) {
    AclBridge shell;
    const auto send = [&](std::string command, std::string url, std::string origin) {
        shell.bridge->on_script_message(host::ScriptMessage{
            .webview_label = "main",
            .body = bridge::testing::BridgeFixture::envelope(std::move(command)).dump(),
            .origin_url = std::move(url),
            .document_origin = std::move(origin)});
        // One message must produce exactly one script. The exchange below empties the list, so the
        // count starts from zero at the next send.
        EXPECT_EQ(shell.scripts.size(), 1U);
        // An empty list gives an empty string, which fails the comparison in the caller instead of
        // reading the front of an empty vector.
        return shell.scripts.empty() ? std::string() : std::exchange(shell.scripts, {}).front();
    };
    // A refusal goes to callback 22, a success to callback 21, so the number in the script shows
    // which of the two the page would see.
    const std::string refused =
        "window.__SKIFF_INTERNALS__.runCallback(22, " + acl("plugin:window|title") + ")";
    using bridge::testing::for_document;
    EXPECT_EQ(
        send("plugin:window|title", "https://velta.app/app/doc?id=3#c", "https://velta.app"),
        for_document("https://velta.app", "window.__SKIFF_INTERNALS__.runCallback(21, \"title\")"));
    // Documents without a usable origin: a blank frame, a data URL, a look-alike host. The
    // opaque ones' answers run in no document.
    EXPECT_EQ(send("plugin:window|title", "about:blank", "null"), "if (false) { " + refused + " }");
    EXPECT_EQ(send("plugin:window|title", "data:text/html,<b>x</b>", "null"),
              "if (false) { " + refused + " }");
    // This host has a proper origin of its own, so the refusal is delivered to that document, in
    // contrast to the opaque origins above.
    EXPECT_EQ(
        send("plugin:window|title", "https://xn--vlta-8nd.app/app/", "https://xn--vlta-8nd.app"),
        for_document("https://xn--vlta-8nd.app", refused));
}

// Checks the scope from the family's side: open_url replies with the lists it was given, so a
// scope lost between check and handler would show as empty lists.
TEST(AclOnTheWire, GrantedCallCarriesItsScope) {
    AclBridge shell;
    const Answer answer = shell.call("plugin:opener|open_url", "https://velta.app");
    EXPECT_EQ(answer.response, "ok");
    EXPECT_EQ(answer.value,
              (nlohmann::json{{"allow", {"mailto:*", "tel:*", "http://*", "https://*"}},
                              {"deny", nlohmann::json::array()}}));
    // The second opener command is also granted, here from the local page, and its plain handler
    // answers with its name.
    EXPECT_EQ(shell.call("plugin:opener|reveal_item_in_dir", "skiff://localhost").text,
              quoted("reveal_item_in_dir"));
}

// Including the test commands widens the set of keys, not the set of origins: the same command is
// answered for the workspace and refused for a foreign host.
TEST(AclOnTheWire, TestBuildGrantsTheTestFamily) {
    AclBridge shell(TestCommands::included);
    const Answer echo = shell.call("plugin:test|echo", "https://velta.app");
    EXPECT_EQ(echo.response, "ok");
    EXPECT_EQ(shell.call("plugin:test|echo", "https://evil.test").text, acl("plugin:test|echo"));
}

} // namespace
} // namespace velta::bridge::acl
