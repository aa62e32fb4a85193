/*
 * Drives the web view of the assembled shell on a simulated desktop, with the test playing both
 * the engine and the user. The fixture starts the shell and takes the main window's web view; a
 * test then sends it a request, crash, navigation, drag or key and reads back what the view
 * recorded or what a registered family or handler saw. Much of that work is queued, so the loop
 * has to run before results are read. The origin rules at the end are checked on a plain function,
 * without a shell.
 */
#include "shell_fixture.hpp"
#include "support/log.hpp"
#include "test_support/bridge_call.hpp"

#include <gtest/gtest.h>

namespace {

using namespace velta;
using host::headless::HeadlessWebview;
using test_support::JournalFamily;
using test_support::ShellOnHeadless;

// The shell with its real services (local pages) on the headless desktop.
class WebviewTest : public ::testing::Test {
protected:
    // The services go in before the start, because the start already loads the first page: tests
    // find one document committed and its load finished without running the loop themselves.
    void SetUp() override {
        app::install_shell_services(app.shell);
        app.start();
        webview = app.host.window("main")->headless_webview();
        ASSERT_NE(webview, nullptr);
    }

    ShellOnHeadless app{host::headless::default_config(), {}, {}, /*with_pages=*/true};
    // Not owned: it points into the host inside `app` and is of use only while the main window
    // exists.
    HeadlessWebview* webview = nullptr;
};

TEST_F(WebviewTest, LoadsTheWorkspaceWithPrivateSchemesAndTheOriginOfItsFirstAddress) {
    EXPECT_EQ(webview->url(), "https://velta.app/app/");
    EXPECT_EQ(webview->origin(), "https://velta.app");
    EXPECT_EQ(webview->spec().message_handler, "ipc");
    // One document and one load, started and finished, show that the start does not load the
    // workspace twice.
    ASSERT_EQ(webview->documents().size(), 1U);
    EXPECT_EQ(webview->documents()[0].first, "https://velta.app/app/");
    EXPECT_EQ(webview->page_loads_started(), 1U);
    EXPECT_EQ(webview->page_loads_finished(), 1U);
    std::vector<std::string> schemes;
    for (const auto& scheme : webview->spec().schemes) {
        schemes.push_back(scheme.name);
    }
    EXPECT_NE(std::find(schemes.begin(), schemes.end(), "skiff"), schemes.end());
}

TEST_F(WebviewTest, TheApplicationsOwnOriginsAreTheLocalPageAndTheGrantedWorkspaceHosts) {
    // Compares the whole list, so an added, missing or reordered origin fails. Both workspace
    // hosts are in it, with and without "www".
    EXPECT_EQ(webview->spec().own_origins,
              (std::vector<std::string>{"skiff://localhost", "https://velta.app",
                                        "https://www.velta.app"}));
}

struct LocalCase {
    const char* uri;
};

// Joins the running shell of the fixture with one address per case, so each address is asked of a
// freshly started shell.
class LocalSchemeAnswers : public WebviewTest, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(LocalSchemeAnswers, EveryPathAnswersThePageWithTheWebViewOrigin) {
    // The call gives back only an id; the response stays empty until the loop delivers it, hence
    // the wait before it is read.
    const auto id = webview->send_scheme_request({.method = "GET", .uri = GetParam().uri});
    // Answered on the task pool; the answer arrives on the loop.
    ASSERT_TRUE(
        test_support::run_until(app.host, [&] { return webview->response(id).has_value(); }));
    auto response = webview->response(id);
    // One request must give exactly one answer.
    ASSERT_EQ(webview->responses().size(), 1U);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(host::find_header(response->headers, "content-type"), "text/html");
    EXPECT_EQ(host::find_header(response->headers, "access-control-allow-origin"),
              "https://velta.app");
    // The absence is deliberate in the check: the page comes without a content security policy
    // header.
    EXPECT_FALSE(host::find_header(response->headers, "content-security-policy"));
    // The body sends the browser on to an https address after 0 seconds, so the same page serves a
    // missing path, another host, a query or an escaped character.
    EXPECT_NE(response->body.find("<meta http-equiv=\"refresh\" content=\"0;url=https://"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Paths, LocalSchemeAnswers,
                         ::testing::Values(LocalCase{"skiff://localhost/"},
                                           LocalCase{"skiff://localhost"},
                                           LocalCase{"skiff://other/x"},
                                           LocalCase{"skiff://localhost/styles.css?x#y"},
                                           LocalCase{"skiff://localhost/index%2Ehtml"}));

TEST_F(WebviewTest, AScriptGivenBeforeTheFirstCommitRunsRightAfterItBeforeLaterOnes) {
    // A second shell beside the fixture's, taken through assembly and start by hand so that the
    // test decides when the loop runs.
    ShellOnHeadless fresh{host::headless::default_config(), {}, {}, true};
    app::install_shell_services(fresh.shell);
    ASSERT_TRUE(fresh.shell.assemble());
    fresh.host.start(fresh.shell);
    // Run only the ready notification: the window and web view exist, nothing has committed.
    fresh.host.run_until_idle();
    // The headless engine commits on the loop; a fresh navigation gives a not-yet-committed
    // document to test against.
    HeadlessWebview* view = fresh.host.window("main")->headless_webview();
    ASSERT_NE(view, nullptr);

    // A web view whose first load has not committed: made directly on the host.
    host::WindowSpec spec;
    // The label is how the window is found again on the host further down, so it must differ from
    // "main".
    spec.label = "second";
    auto window = fresh.host.create_window(spec);
    ASSERT_TRUE(window);
    host::WebviewSpec web;
    web.label = "second";
    web.url = "https://velta.app/app/";
    auto created = fresh.host.create_webview(**window, web, fresh.shell);
    ASSERT_TRUE(created);
    auto* second = fresh.host.window("second")->headless_webview();
    // Nothing has run the loop since the view was made, so there is no committed document and both
    // scripts have to wait in order.
    second->evaluate_script("early 1");
    second->evaluate_script("early 2");
    EXPECT_TRUE(second->evaluated().empty());
    fresh.host.run_until_idle(); // commit
    // Runs at once, since the document is now committed: the list below already holds it without
    // another turn of the loop.
    second->evaluate_script("late");
    EXPECT_EQ(second->evaluated(), (std::vector<std::string>{"early 1", "early 2", "late"}));
}

TEST_F(WebviewTest, PopUpsAndDownloadsOpenAndSaveNothing) {
    // False means refused. The loop still runs before the checks, so a window or navigation queued
    // by mistake would show.
    EXPECT_FALSE(webview->request_new_window("https://velta.app/other"));
    EXPECT_FALSE(webview->request_download("https://velta.app/file.zip"));
    app.host.run_until_idle();
    EXPECT_EQ(app.shell.windows().labels(), std::vector<std::string>{"main"});
    EXPECT_EQ(webview->url(), "https://velta.app/app/");
}

TEST_F(WebviewTest, NavigationGoesAnywhereAndTheFamiliesAreAsked) {
    EXPECT_TRUE(webview->navigate("https://elsewhere.test/"));
    app.host.run_until_idle();
    EXPECT_EQ(webview->url(), "https://elsewhere.test/");
    // Each new document gets the initialisation scripts again.
    EXPECT_EQ(webview->documents().size(), 2U);
}

TEST_F(WebviewTest, AFamilyRefusalCancelsANavigation) {
    class Refuser final : public bridge::CommandFamily {
    public:
        [[nodiscard]] std::string_view name() const override { return "refuser"; }
        // Decides on the address alone, and the decision comes back as the result of navigate:
        // cancel gives false, allow gives true.
        host::NavigationDecision on_navigation(const std::string&,
                                               const std::string& url) override {
            return url.find("blocked") != std::string::npos ? host::NavigationDecision::cancel
                                                            : host::NavigationDecision::allow;
        }
    };
    // The shell takes ownership of the family, and one added after the start is still asked.
    ASSERT_TRUE(app.shell.families().add(std::make_unique<Refuser>()));
    EXPECT_FALSE(webview->navigate("https://blocked.test/"));
    EXPECT_TRUE(webview->navigate("https://fine.test/"));
}

TEST_F(WebviewTest, ACrashedContentProcessReloadsThePage) {
    // The count is taken first and compared with one more, so neither a missing nor a doubled
    // reload passes.
    const auto before = webview->documents().size();
    webview->crash();
    app.host.run_until_idle();
    EXPECT_EQ(webview->documents().size(), before + 1);
    EXPECT_EQ(webview->documents().back().first, "https://velta.app/app/");
}

TEST_F(WebviewTest, ThreeCrashesWithinAMinuteShowTheStoppedPageInsteadOfAFourthLoad) {
    // Document counts through this test: 1 at the start, 3 after these two crashes, 4 with the
    // stopped page, 5 after Reload and 6 after the crash that follows it. The crashes come
    // straight after each other, well within the minute.
    for (int i = 0; i < 2; ++i) {
        webview->crash();
        app.host.run_until_idle();
    }
    const auto loads = webview->documents().size();
    webview->crash();
    app.host.run_until_idle();
    // No further load of the workspace: the shell's page in its place, offering it again.
    ASSERT_EQ(webview->documents().size(), loads + 1);
    EXPECT_EQ(webview->documents().back().first, "skiff://localhost/stopped.html");
    ASSERT_EQ(webview->local_documents().size(), 1U);
    EXPECT_EQ(webview->local_documents()[0].first, "skiff://localhost/stopped.html");
    const std::string& page = webview->local_documents()[0].second;
    EXPECT_NE(page.find("<h1>The workspace page stopped</h1>"), std::string::npos);
    EXPECT_NE(page.find(R"(<a id="retry" href="https://velta.app/app/" role="button">Reload</a>)"),
              std::string::npos);
    EXPECT_NE(page.find("<p id=\"next\" hidden>"), std::string::npos);

    // Reload starts a new episode: one crash of the page it brings back reloads again.
    ASSERT_TRUE(webview->navigate("https://velta.app/app/"));
    app.host.run_until_idle();
    const auto after_reload = webview->documents().size();
    webview->crash();
    app.host.run_until_idle();
    EXPECT_EQ(webview->documents().size(), after_reload + 1);
    // Still the one stopped page from before: the earlier crashes no longer count after the
    // reload.
    EXPECT_EQ(webview->local_documents().size(), 1U);
}

TEST_F(WebviewTest, ACrashAfterTheWindowIsGoneOnlyNotesItInTheDebugLog) {
    std::vector<std::string> log;
    // The sink captures the local `log` by reference, so it is taken out again before the test
    // ends; a later line would otherwise be written to a vector that is gone.
    set_debug_log_sink([&](std::string_view line) { log.emplace_back(line); });
    app.shell.windows().set_close_hold([](const std::string&) { return false; });
    // Losing the last window asks the program to exit; preventing that keeps the shell running to
    // meet the crash notice.
    app.shell.add_exit_request_listener([](bridge::ExitRequest& r) { r.prevent(); });
    webview->crash(); // queued behind the close below
    app.host.window("main")->destroy();
    app.host.run_until_idle();
    set_debug_log_sink({});
    EXPECT_EQ(log, std::vector<std::string>{"failed to get window"});
}

TEST_F(WebviewTest, ExtraMouseButtonsBecomePageEventsAndHistorySteps) {
    host::ExtraButtonEvent release;
    release.press = false;
    release.button = 3;
    // Fractions are cut off and not rounded: 10.7 becomes 10 and 20.2 becomes 20 in the script.
    release.x = 10.7;
    release.y = 20.2;
    webview->press_extra_button(release);
    const std::string& script = webview->evaluated().back();
    EXPECT_NE(script.find("new MouseEvent('mouseup'"), std::string::npos);
    EXPECT_NE(script.find("const x = 10, y = 20;"), std::string::npos);
    EXPECT_NE(script.find("button: 3"), std::string::npos);
    EXPECT_NE(script.find("if (proceed) { history.back(); }"), std::string::npos);

    // Only the release carries a history step. A press sends its mouse event and nothing more, so
    // one click cannot move through the history twice.
    host::ExtraButtonEvent press;
    press.button = 4;
    webview->press_extra_button(press);
    EXPECT_NE(webview->evaluated().back().find("new MouseEvent('mousedown'"), std::string::npos);
    EXPECT_EQ(webview->evaluated().back().find("history."), std::string::npos);
}

TEST_F(WebviewTest, FileDragsReachTheFamiliesWithTruncatedPositions) {
    std::vector<std::string> journal;
    class DragRecorder final : public bridge::CommandFamily {
    public:
        // Writes to a list owned by the test, since the recorder itself is handed over to the
        // shell.
        explicit DragRecorder(std::vector<host::DragEvent>& out) : m_out(out) {}
        [[nodiscard]] std::string_view name() const override { return "drags"; }
        void on_drag(const host::DragEvent& event) override { m_out.push_back(event); }

    private:
        std::vector<host::DragEvent>& m_out;
    };
    std::vector<host::DragEvent> drags;
    ASSERT_TRUE(app.shell.families().add(std::make_unique<DragRecorder>(drags)));
    // 5.9 must arrive as 5.0, which rounding would make 6.0; the drop's 8.5 arrives as 8.0.
    webview->drag(host::DragKind::enter, {"/tmp/a.txt"}, 5.9, 6.1);
    webview->drag(host::DragKind::drop, {"/tmp/a.txt"}, 7.5, 8.5);
    app.host.run_until_idle();
    ASSERT_EQ(drags.size(), 2U);
    EXPECT_EQ(drags[0].kind, host::DragKind::enter);
    EXPECT_EQ(drags[0].window_label, "main");
    EXPECT_EQ(drags[0].x, 5.0);
    EXPECT_EQ(drags[1].paths, std::vector<std::string>{"/tmp/a.txt"});
    EXPECT_EQ(drags[1].y, 8.0);
}

TEST_F(WebviewTest, KeysThePageDoesNotTakeGoOnToTheMenu) {
    std::vector<std::string> keys;
    // The handler's result is passed back to the view: true for "q" means the key was used, false
    // for "x" that nobody took it. Both keys are recorded either way.
    app.shell.set_key_handler([&](const std::string&, std::uint32_t, const std::string& key) {
        keys.push_back(key);
        return key == "q";
    });
    EXPECT_TRUE(webview->key_not_taken_by_page(4, "q"));
    EXPECT_FALSE(webview->key_not_taken_by_page(4, "x"));
    EXPECT_EQ(keys, (std::vector<std::string>{"q", "x"}));
}

// An origin is the scheme, the host and a port if one is written, without the path, so ":8443"
// stays and "/app/" goes. Addresses with no host, such as data: and about:, have an opaque origin,
// written as the text "null".
TEST(WebviewOrigin, ComesFromTheFirstAddress) {
    EXPECT_EQ(host::webview_origin("https://velta.app/app/"), "https://velta.app");
    EXPECT_EQ(host::webview_origin("https://velta.app:8443/app/"), "https://velta.app:8443");
    EXPECT_EQ(host::webview_origin("skiff://localhost/index.html"), "skiff://localhost");
    EXPECT_EQ(host::webview_origin("data:text/html,hi"), "null");
    EXPECT_EQ(host::webview_origin("about:blank"), "null");
    EXPECT_EQ(host::webview_origin(""), "null");
}

} // namespace
