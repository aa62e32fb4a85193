// What follows the ends of a web view's content process, on a clock the test moves: reloads
// while the ends are spread out, the stopped page on the third within a minute, and the end of
// the program when the page never showed a document.

#include "app/content_recovery.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velta::app {
namespace {

using namespace std::chrono_literals;

// Records what recovery asks of the page.
class RecordingWebview final : public host::Webview {
public:
    [[nodiscard]] const std::string& label() const override { return m_label; }
    [[nodiscard]] std::string url() const override { return "https://velta.app/app/board"; }
    [[nodiscard]] const std::string& origin() const override { return m_origin; }
    void evaluate_script(std::string /*script*/) override {}
    void reload() override { actions.emplace_back("reload"); }
    void load(const std::string& url) override { actions.push_back("load " + url); }
    void show_local_document(const std::string& /*html*/, const std::string& url) override {
        actions.push_back("show " + url);
    }
    void go_back() override {}
    void go_forward() override {}
    void run_editing_command(host::EditingCommand /*command*/) override {}

    std::vector<std::string> actions;

private:
    std::string m_label = "main";
    std::string m_origin = "https://velta.app";
};

class ContentRecoveryTest : public ::testing::Test {
protected:
    ContentRecovery::Clock::time_point now{};
    RecordingWebview view;
    std::optional<std::string> fatal_message;
    ContentRecovery recovery{{
        .webview = [this](const std::string& label) -> host::Webview* {
            return label == "main" ? &view : nullptr;
        },
        .theme = [](const std::string&) { return host::Theme::dark; },
        .now = [this] { return now; },
        .fatal = [this](const std::string& message) { fatal_message = message; },
    }};

    void shown() {
        recovery.on_page_load("main", host::PageLoadKind::finished, "https://velta.app/app/board");
    }
    void end_after(std::chrono::seconds wait) {
        now += wait;
        recovery.on_content_process_ended("main");
    }
};

TEST_F(ContentRecoveryTest, EndsSpreadOverMoreThanAMinuteReloadEachTime) {
    shown();
    for (auto wait : {0s, 30s, 30s, 30s, 30s}) {
        end_after(wait);
    }
    EXPECT_EQ(view.actions, std::vector<std::string>(5, "reload"));
    EXPECT_EQ(fatal_message, std::nullopt);
}

TEST_F(ContentRecoveryTest, TheThirdEndWithinAMinuteShowsTheStoppedPageOnce) {
    shown();
    end_after(0s);
    end_after(20s);
    end_after(39s); // 59 s after the first
    EXPECT_EQ(view.actions, (std::vector<std::string>{"reload", "reload",
                                                      "show skiff://localhost/stopped.html"}));
    // The page waits for the user; an end meanwhile starts counting afresh.
    end_after(1s);
    EXPECT_EQ(view.actions.back(), "reload");
    EXPECT_EQ(fatal_message, std::nullopt);
}

TEST_F(ContentRecoveryTest, AProcessThatNeverShowedAPageEndsTheProgram) {
    end_after(0s);
    end_after(1s);
    EXPECT_EQ(view.actions, (std::vector<std::string>{"reload", "reload"}));
    EXPECT_EQ(fatal_message, std::nullopt);
    end_after(1s);
    EXPECT_EQ(fatal_message, "error while running VELTA: the web content process could not "
                             "start (it ended 3 times before showing a page)");
    EXPECT_EQ(view.actions.size(), 2U);
}

TEST_F(ContentRecoveryTest, TheStoppedPageItselfDoesNotCountAsShowingAPage) {
    recovery.on_page_load("main", host::PageLoadKind::finished, "skiff://localhost/stopped.html");
    recovery.on_page_load("main", host::PageLoadKind::started, "https://velta.app/app/");
    for (int i = 0; i < 3; ++i) {
        end_after(1s);
    }
    EXPECT_TRUE(fatal_message.has_value());
}

TEST_F(ContentRecoveryTest, AnEndForAWebViewThatIsGoneDoesNothing) {
    recovery.on_content_process_ended("gone");
    EXPECT_EQ(view.actions, std::vector<std::string>{});
}

} // namespace
} // namespace velta::app
