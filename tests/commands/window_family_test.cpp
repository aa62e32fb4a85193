// The window and web view families when the main thread never replies: the loop has ended
// before the query was posted, or ends with the query still queued.

#include "commands/window_family.hpp"
#include "families_fixture.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace velta::commands::testing {
namespace {

class WindowFamilyLoopEnded : public FamiliesFixture, public ::testing::Test {
protected:
    WindowFamilyLoopEnded() {
        EXPECT_TRUE(families.add(make_window_family(services)));
        EXPECT_TRUE(families.add(make_webview_family(services)));
    }
};

const std::vector<std::pair<std::string, std::string>> main_thread_queries = {
    {"window", "inner_size"},      {"window", "title"},
    {"window", "get_all_windows"}, {"window", "internal_toggle_maximize"},
    {"webview", "webview_size"},   {"webview", "get_all_webviews"},
};

TEST_F(WindowFamilyLoopEnded, APostAfterTheEndIsRefused) {
    host.close();
    for (const auto& [family, command] : main_thread_queries) {
        const Answer answer = call(family, command);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, "failed to receive message") << command;
    }
    // Arguments are read before anything is posted.
    EXPECT_EQ(call("window", "inner_size", {{"label", false}}).value,
              "invalid args `label` for command `inner_size`: invalid type: boolean, expected a "
              "string");
}

TEST_F(WindowFamilyLoopEnded, AQueryStillQueuedWhenTheLoopEndsIsAnswered) {
    for (const auto& [family, command] : main_thread_queries) {
        std::string path = "plugin%3A";
        path.append(family).append("%7C").append(command);
        auto request = post(path);
        auto responder = std::make_shared<bridge::testing::RecordingResponder>();
        bridge->handle_scheme_request(std::move(request), responder);
        // The task has posted its query and waits for the reply.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (host.pending() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(host.pending(), 1U) << command;
        host.discard_posted();
        pool.wait_idle();
        const auto responses = responder->responses();
        ASSERT_EQ(responses.size(), 1U) << command;
        EXPECT_EQ(bridge::testing::header(responses[0], "Skiff-Response"), "error");
        EXPECT_EQ(responses[0].body, R"("failed to receive message")") << command;
        host.reopen();
    }
}

} // namespace
} // namespace velta::commands::testing
