/*
 * Checks how the shell recovers when the workspace cannot be loaded, first through the two plain
 * functions for the retry delay and for recognising a workspace address, then through a whole
 * shell on the headless desktop. There a test reports a failed load to the web view, lets the loop
 * run until idle and reads the local documents, the current address or the host's journal. The
 * number of failures in a row and the failed address carry over from one step to the next within a
 * test, so the order of its steps matters. Each test starts with a new shell.
 */
#include "app/offline_recovery.hpp"
#include "assets/offline_page.hpp"
#include "shell_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace velta;
using host::LoadFailureReason;
using host::headless::HeadlessWebview;
using test_support::ShellOnHeadless;

// The wait is 5 seconds doubled for each failure after the first, so the fifth would give 80 and
// is held at 60. A count of 1000 shows that the limit holds where plain doubling would overflow.
TEST(RetryDelay, DoublesFromFiveSecondsUpToAMinute) {
    const std::pair<unsigned, long> cases[] = {{1, 5},  {2, 10}, {3, 20},   {4, 40},
                                               {5, 60}, {6, 60}, {1000, 60}};
    for (const auto& [failures, seconds] : cases) {
        EXPECT_EQ(app::retry_delay(failures).count(), seconds) << failures;
    }
}

TEST(WorkspaceAddress, TheHostAndItsWwwFormOnTheSameSchemeAndPort) {
    const std::pair<const char*, bool> cases[] = {
        {"https://velta.app/app/", true},
        {"https://velta.app/app/projects/7?tab=2#top", true},
        {"https://www.velta.app/", true},
        {"https://VELTA.app/app/", true},
        {"http://velta.app/app/", false},
        {"https://velta.app:8443/app/", false},
        {"https://evil.test/app/", false},
        {"https://velta.app.evil.test/app/", false},
        {"https://other.velta.app/app/", false},
        {"https://www.www.velta.app/", false},
        {"skiff://localhost/index.html", false},
        {"not an address", false},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(app::is_workspace_address("https://velta.app/app/", url), expected) << url;
    }
}

// The shell with its real services on the headless desktop, its first load done.
class OfflineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The services go in before `start`, which assembles the shell and runs its first load.
        app::install_shell_services(app.shell);
        app.start();
        webview = app.host.window("main")->headless_webview();
        ASSERT_NE(webview, nullptr);
    }

    // Running the loop until idle lets the shell finish its reaction, so callers can look at the
    // result at once.
    void fail(const std::string& url, LoadFailureReason reason = LoadFailureReason::unreachable,
              const std::string& message = "Connection refused") {
        webview->fail_load(url, reason, message);
        app.host.run_until_idle();
    }

    // Entries are compared whole, so a load of a longer or shorter address is not counted.
    [[nodiscard]] std::size_t count_in_journal(const std::string& entry) const {
        const auto& journal = app.host.journal();
        return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), entry));
    }

    // The local pages are requested because the offline page is one of the shell's own documents.
    // The builder and the built-in families stay empty.
    ShellOnHeadless app{host::headless::default_config(), {}, {}, /*with_pages=*/true};
    HeadlessWebview* webview = nullptr;
};

TEST_F(OfflineTest, AFailedWorkspaceLoadShowsTheOfflinePageOnTheLocalOrigin) {
    fail("https://velta.app/app/", LoadFailureReason::host_not_found,
         "Error resolving \u201cvelta.app\u201d: Name or service not known");
    ASSERT_EQ(webview->local_documents().size(), 1U);
    const auto& [url, html] = webview->local_documents()[0];
    EXPECT_EQ(url, assets::offline_page_url);
    // The document the user now sees is the offline page, with the local page's origin: the
    // grants it gets are the local page's, never the workspace's.
    EXPECT_EQ(webview->url(), "skiff://localhost/offline.html");
    EXPECT_EQ(webview->documents().back().first, "skiff://localhost/offline.html");
    // The page carries two explanations: a sentence chosen by the failure reason, with the host
    // name filled in, and the engine's own message unchanged.
    EXPECT_NE(html.find("The server name velta.app could not be found."), std::string::npos);
    EXPECT_NE(html.find("Error resolving \u201cvelta.app\u201d: Name or service not known"),
              std::string::npos);
    EXPECT_NE(html.find("<span id=\"seconds\">5</span>"), std::string::npos);
}

TEST_F(OfflineTest, FailuresInARowWaitLongerUntilAWorkspaceLoadFinishes) {
    for (const char* seconds : {"5", "10", "20", "40", "60", "60"}) {
        fail("https://www.velta.app/app/");
        EXPECT_NE(webview->local_documents().back().second.find(
                      std::string("<span id=\"seconds\">") + seconds + "</span>"),
                  std::string::npos)
            << seconds;
    }
    // The workspace is back: the next failure starts over.
    webview->load("https://velta.app/app/");
    // The finished load has to be delivered before the next failure, or the count would go on and
    // the page would show 60 again.
    app.host.run_until_idle();
    fail("https://velta.app/app/");
    EXPECT_NE(webview->local_documents().back().second.find("<span id=\"seconds\">5</span>"),
              std::string::npos);
}

TEST_F(OfflineTest, LoadsElsewhereKeepTheEnginesOwnErrorPage) {
    for (const char* url : {"https://evil.test/app/", "http://velta.app/app/",
                            "https://velta.app:8443/app/", "https://other.velta.app/"}) {
        fail(url);
    }
    EXPECT_TRUE(webview->local_documents().empty());
    EXPECT_EQ(webview->url(), "https://velta.app/app/");
}

TEST_F(OfflineTest, FollowsTheWindowsTheme) {
    // The theme is written into the page's markup, so the change must have arrived before the
    // failure that builds the page.
    app.host.set_system_theme(host::Theme::dark);
    app.host.run_until_idle();
    fail("https://velta.app/app/");
    EXPECT_NE(webview->local_documents().back().second.find("data-theme=\"dark\""),
              std::string::npos);
}

TEST_F(OfflineTest, TheNetworkComingBackLoadsTheFailedAddressOnceAtOnce) {
    fail("https://velta.app/app/projects/7", LoadFailureReason::offline, "Network unreachable");
    // Going offline first makes the later report a real change. Neither the failure nor the loss
    // of the network may start a load by itself, hence the count of 0 below.
    app.host.set_network_available(false);
    app.host.run_until_idle();
    EXPECT_EQ(count_in_journal("main: load https://velta.app/app/projects/7"), 0U);
    app.host.set_network_available(true);
    app.host.run_until_idle();
    EXPECT_EQ(count_in_journal("main: load https://velta.app/app/projects/7"), 1U);
    EXPECT_EQ(webview->url(), "https://velta.app/app/projects/7");

    // Loaded: the network changing again loads nothing.
    app.host.set_network_available(false);
    app.host.set_network_available(true);
    app.host.run_until_idle();
    EXPECT_EQ(count_in_journal("main: load https://velta.app/app/projects/7"), 1U);
}

TEST_F(OfflineTest, TheNetworkComingBackWhileTheWorkspaceIsShownLoadsNothing) {
    app.host.set_network_available(false);
    app.host.set_network_available(true);
    app.host.run_until_idle();
    const auto& journal = app.host.journal();
    // Only the start of the entry is compared, so a load of whatever address would count. The
    // first load in `SetUp` leaves no such entry, which is why zero can be expected.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& e) { return e.starts_with("main: load "); }),
              0);
    EXPECT_TRUE(webview->local_documents().empty());
}

} // namespace
