// The opener in the assembled shell on the headless desktop, behind the program's own grant
// table: registered first, and a link from the workspace reaches the launcher once.

#include "../host/recording_launcher.hpp"
#include "bridge/acl/access_control.hpp"
#include "commands/opener_family.hpp"
#include "commands/vocabularies.hpp"
#include "shell_fixture.hpp"
#include "test_support/bridge_call.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using namespace velta;
using host::testing::RecordingLauncher;
using nlohmann::json;

class OpenerInTheShell : public ::testing::Test {
protected:
    OpenerInTheShell() : app(host::headless::default_config(), builder(), app::builtin_families()) {
        app.shell.set_access_check(bridge::acl::make_access_check(
            bridge::acl::build_access_control(app.shell.context().settings,
                                              commands::builtin_vocabularies())
                .value()));
        app.start();
    }

    app::AppBuilder builder() {
        app::AppBuilder made;
        made.program_families.push_back(std::make_unique<commands::OpenerFamily>(
            launcher, commands::system_directory_environment()));
        return made;
    }

    // The page's call from `origin`, answered on the loop (the command runs on the pool).
    std::pair<bool, json> call(std::string_view command, const json& args,
                               const std::string& origin) {
        const test_support::Answer answer = test_support::call_webview(
            app.host, *app.host.window("main")->headless_webview(),
            test_support::call_request("plugin:opener|" + std::string(command), args,
                                       app.shell.invoke_key(), origin));
        return {answer.ok, answer.value};
    }

    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    test_support::ShellOnHeadless app;
};

TEST_F(OpenerInTheShell, IsRegisteredFirst) {
    const auto names = app.shell.families().names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "opener");
}

TEST_F(OpenerInTheShell, AWorkspaceLinkIsLaunchedOnceAndALookAlikeHostIsRefused) {
    const std::string url = "https://velta.app/help?topic=a#b";
    EXPECT_EQ(call("open_url", {{"url", url}}, "https://velta.app"), std::pair(true, json()));
    EXPECT_EQ(call("open_url", {{"url", url}}, "https://www.velta.app"), std::pair(true, json()));
    EXPECT_EQ(call("open_url", {{"url", url}}, "https://velta.app.evil.test"),
              std::pair(false, json("Command plugin:opener|open_url not allowed by ACL")));
    EXPECT_EQ(call("open_url", {{"url", "ftp://velta.app/"}}, "https://velta.app"),
              std::pair(false, json("Not allowed to open url ftp://velta.app/")));
    EXPECT_EQ(launcher->runs(),
              (std::vector<RecordingLauncher::Argv>{{"xdg-open", url}, {"xdg-open", url}}));
}

// The context menu's "Open Link in Browser": offered for the links a new-window click would
// hand over, and checked as that click's call from the document the menu was opened on.
TEST_F(OpenerInTheShell, TheBrowserItemIsOfferedForWebMailAndTelephoneLinksOnly) {
    for (const char* link :
         {"https://velta.app/a", "http://example.test/", "mailto:a@b.test", "tel:+123"}) {
        EXPECT_TRUE(app.shell.offers_browser_open(link)) << link;
    }
    for (const char* link : {"ftp://velta.app/", "file:///etc/passwd", "javascript:alert(1)",
                             "skiff://localhost/", "velta.app/relative", ""}) {
        EXPECT_FALSE(app.shell.offers_browser_open(link)) << link;
    }
}

TEST_F(OpenerInTheShell, TheBrowserItemLaunchesOnlyForTheWorkspacesDocuments) {
    const std::string link = "https://example.test/page?q=1#part";
    // Refused by the grant table: nothing is launched and nothing is answered anywhere.
    app.shell.on_browser_open("main", "https://velta.app.evil.test/app/", link);
    app.shell.on_browser_open("main", "http://velta.app/app/", link);
    // A web view that is not there.
    app.shell.on_browser_open("other", "https://velta.app/app/", link);
    app.shell.on_browser_open("main", "https://velta.app/app/", link);
    app.shell.on_browser_open("main", "https://www.velta.app/inbox", "mailto:team@velta.app");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (launcher->runs().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        app.host.run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The two launches run on the task pool, in either order.
    auto runs = launcher->runs();
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (std::vector<RecordingLauncher::Argv>{{"xdg-open", link},
                                                          {"xdg-open", "mailto:team@velta.app"}}));
}

} // namespace
