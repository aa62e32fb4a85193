#pragma once

// The menu family's tests in the whole shell on the headless desktop: calls from the workspace
// page go through the real bridge and grant table; context menus and the menu bar are the
// simulated desktop's, chosen from by the test as the user.

#include "bridge/acl/access_control.hpp"
#include "bridge/protocol.hpp"
#include "commands/menu_family.hpp"
#include "commands/vocabularies.hpp"
#include "shell_fixture.hpp"
#include "test_support/bridge_call.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velta::menu_test {

using host::headless::HeadlessWebview;
using nlohmann::json;
using test_support::Answer;
using test_support::ShellOnHeadless;

constexpr std::uint32_t handler_id = 77;
inline const std::string handler = "__CHANNEL__:77";

// One monitor at scale factor 2, so that physical and logical positions differ.
inline host::headless::HeadlessConfig scale_two() {
    auto config = host::headless::default_config();
    config.monitors[0].size = {.width = 3840, .height = 2160};
    config.monitors[0].work_area = {.position = {.x = 0, .y = 64},
                                    .size = {.width = 3840, .height = 2096}};
    config.monitors[0].scale_factor = 2.0;
    return config;
}

class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto access = bridge::acl::build_access_control(app.shell.context().settings,
                                                        commands::builtin_vocabularies());
        ASSERT_TRUE(access) << access.error().message;
        app.shell.set_access_check(bridge::acl::make_access_check(std::move(*access)));
        app.start();
        main = app.host.window("main")->headless_webview();
        ASSERT_NE(main, nullptr);
    }

    // Sends "plugin:<family>|<command>" from the workspace page; returns the request id.
    std::uint64_t send(std::string_view family, std::string_view command, const json& body) {
        return main->send_scheme_request(
            test_support::call_request("plugin:" + std::string(family) + "|" + std::string(command),
                                       body, app.shell.invoke_key()));
    }

    // Runs the loop until `until()` holds (or ten seconds pass).
    template <typename Until>
    bool run_until(Until until) {
        return test_support::run_until(app.host, until);
    }

    Answer answer_of(std::uint64_t request) {
        return test_support::await_answer(app.host, *main, request);
    }

    Answer call(std::string_view family, std::string_view command, const json& body) {
        return answer_of(send(family, command, body));
    }
    Answer menu(std::string_view command, const json& body) { return call("menu", command, body); }

    // `new` of `kind` with `options`; the answered [rid, id].
    json make(std::string_view kind, const json& options = json::object()) {
        const Answer made =
            menu("new", {{"kind", kind}, {"options", options}, {"handler", handler}});
        EXPECT_TRUE(made.ok) << made.text;
        return made.value;
    }

    // The kinds and ids of the entries of the menu `ref` ([rid, id]).
    std::vector<std::pair<std::string, std::string>> entries(const json& ref,
                                                             std::string_view kind = "Menu") {
        const Answer items = menu("items", {{"rid", ref[0]}, {"kind", kind}});
        EXPECT_TRUE(items.ok) << items.text;
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& item : items.value) {
            out.emplace_back(item[2], item[1]);
        }
        return out;
    }

    // The scripts the page was sent from `from` on.
    std::vector<std::string> scripts_since(std::size_t from) const {
        const auto& all = main->evaluated();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }

    // The script that delivers the item id `id` as the `index`th message of the handler.
    static std::string handler_message(const std::string& id, int index = 0) {
        return bridge::run_callback_script("https://velta.app", handler_id,
                                           "{ message: " + json(id).dump() +
                                               ", index: " + std::to_string(index) + " }");
    }

    commands::MenuFamily& family() {
        return dynamic_cast<commands::MenuFamily&>(*app.shell.families().find("menu"));
    }

    ShellOnHeadless app{scale_two(), {}, app::builtin_families()};
    HeadlessWebview* main = nullptr;
};

} // namespace velta::menu_test
