// The window and web view families in the whole shell on the headless desktop: calls go through
// the real bridge and the program's grant table from the workspace page, run on the task pool
// and ask the simulated desktop on the loop.

#include "bridge/acl/access_control.hpp"
#include "bridge/acl/catalogue.hpp"
#include "commands/vocabularies.hpp"
#include "shell_fixture.hpp"
#include "test_support/bridge_call.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace velta;
using host::headless::HeadlessWebview;
using nlohmann::json;
using test_support::Answer;
using test_support::ShellOnHeadless;

// The main display at scale factor 2 (1920 x 1200 points) with a panel at the top, and a second
// one at scale 1 to its right (its points start where the main display's end).
host::headless::HeadlessConfig two_screens() {
    host::headless::HeadlessConfig config;
    host::Monitor main;
    main.name = "Main";
    main.size = {.width = 3840, .height = 2400};
    main.position = {.x = 0, .y = 0};
    main.work_area = {.position = {.x = 0, .y = 64}, .size = {.width = 3840, .height = 2336}};
    main.scale_factor = 2.0;
    host::Monitor side;
    side.name = std::nullopt;
    side.size = {.width = 1920, .height = 1080};
    side.position = {.x = 1920, .y = 0};
    side.work_area = {.position = {.x = 1920, .y = 0}, .size = {.width = 1920, .height = 1040}};
    side.scale_factor = 1.0;
    config.monitors = {main, side};
    return config;
}

constexpr std::string_view main_monitor_json =
    R"({"name":"Main","size":{"width":3840,"height":2400},"position":{"x":0,"y":0},)"
    R"("workArea":{"position":{"x":0,"y":64},"size":{"width":3840,"height":2336}},)"
    R"("scaleFactor":2.0})";
constexpr std::string_view side_monitor_json =
    R"({"name":null,"size":{"width":1920,"height":1080},"position":{"x":1920,"y":0},)"
    R"("workArea":{"position":{"x":1920,"y":0},"size":{"width":1920,"height":1040}},)"
    R"("scaleFactor":1.0})";

class WindowCommandsOn : public ::testing::Test {
protected:
    explicit WindowCommandsOn(host::headless::HeadlessConfig config)
        : app{std::move(config), {}, app::builtin_families()} {}

    void SetUp() override {
        auto access = bridge::acl::build_access_control(app.shell.context().settings,
                                                        commands::builtin_vocabularies());
        ASSERT_TRUE(access) << access.error().message;
        app.shell.set_access_check(bridge::acl::make_access_check(std::move(*access)));
        app.start();
        main = app.host.window("main")->headless_webview();
        ASSERT_NE(main, nullptr);
    }

    // "plugin:<family>|<command>" from the workspace page of `view`; runs the loop until the
    // task's answer is back.
    Answer call(std::string_view family, std::string_view command,
                const json& body = json::object(), HeadlessWebview* view = nullptr) {
        return test_support::call_webview(
            app.host, view != nullptr ? *view : *main,
            test_support::call_request("plugin:" + std::string(family) + "|" + std::string(command),
                                       body, app.shell.invoke_key()));
    }

    Answer window_call(std::string_view command, const json& body = json::object()) {
        return call("window", command, body);
    }

    // A second window with its web view, made from the main window's settings changed by
    // `change`.
    template <typename Change>
    void open_window(const std::string& label, Change change) {
        auto settings = app.shell.context().settings.app.windows.front();
        settings.label = label;
        change(settings);
        auto made = app.shell.windows().create(settings);
        ASSERT_TRUE(made);
        ASSERT_TRUE(app.host.create_webview(**made, app.shell.webview_spec(settings), app.shell));
        app.host.run_until_idle();
    }

    ShellOnHeadless app;
    HeadlessWebview* main = nullptr;
};

class WindowCommandsTest : public WindowCommandsOn {
protected:
    WindowCommandsTest() : WindowCommandsOn(two_screens()) {}
};

TEST_F(WindowCommandsTest, SizesAndPositionsArePhysicalAtTheWindowsScaleFactor) {
    // 1280 x 860 points centred in the work area (1920 x 1168 points from y 32) under a 28-point
    // title bar.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"scale_factor", "2.0"},
        {"inner_size", R"({"width":2560,"height":1720})"},
        {"outer_size", R"({"width":2560,"height":1776})"},
        {"inner_position", R"({"x":640,"y":400})"},
        {"outer_position", R"({"x":640,"y":344})"},
    };
    for (const auto& [command, expected] : cases) {
        const Answer answer = window_call(command);
        EXPECT_TRUE(answer.ok) << command;
        EXPECT_EQ(answer.text, expected) << command;
    }
    const Answer position = call("webview", "webview_position");
    EXPECT_EQ(position.text, R"({"x":0,"y":0})");
    const Answer size = call("webview", "webview_size");
    EXPECT_EQ(size.text, R"({"width":2560,"height":1720})");
}

TEST_F(WindowCommandsTest, StateTitleAndThemeFollowTheWindow) {
    const std::vector<std::pair<std::string, json>> at_start = {
        {"title", "VELTA"},       {"theme", "light"},          {"is_fullscreen", false},
        {"is_minimized", false},  {"is_maximized", false},     {"is_focused", true},
        {"is_decorated", true},   {"is_resizable", true},      {"is_maximizable", true},
        {"is_minimizable", true}, {"is_closable", true},       {"is_visible", true},
        {"is_enabled", true},     {"is_always_on_top", false},
    };
    for (const auto& [command, expected] : at_start) {
        const Answer answer = window_call(command);
        EXPECT_TRUE(answer.ok) << command;
        EXPECT_EQ(answer.value, expected) << command;
    }

    // Each answer reflects the window when the loop takes the request.
    app.host.user_blur("main");
    app.host.set_system_theme(host::Theme::dark);
    app.host.run_until_idle();
    app.host.window("main")->set_enabled(false);
    app.host.window("main")->set_title("Renamed by the shell");
    EXPECT_EQ(window_call("is_focused").value, false);
    EXPECT_EQ(window_call("theme").value, "dark");
    EXPECT_EQ(window_call("is_enabled").value, false);
    EXPECT_EQ(window_call("title").value, "Renamed by the shell");
}

TEST_F(WindowCommandsTest, LabelNamesTheWindowOrMeansTheCaller) {
    open_window("panel", [](config::WindowSettings& s) {
        s.width = 300;
        s.height = 200;
    });
    struct Case {
        json body;
        bool ok;
        std::string text;
    };
    const std::string main_size = R"({"width":2560,"height":1720})";
    const std::vector<Case> cases = {
        {json::object(), true, main_size},
        {{{"label", nullptr}}, true, main_size},
        {{{"label", ""}}, true, main_size},
        {{{"label", "main"}}, true, main_size},
        {{{"label", "panel"}}, true, R"({"width":600,"height":400})"},
        {{{"label", "other"}}, false, R"("window not found")"},
        {{{"label", "Main"}}, false, R"("window not found")"},
        {{{"label", 7}},
         false,
         R"("invalid args `label` for command `inner_size`: invalid type: number, expected a string")"},
    };
    for (const auto& c : cases) {
        const Answer answer = window_call("inner_size", c.body);
        EXPECT_EQ(answer.ok, c.ok) << c.body;
        EXPECT_EQ(answer.text, c.text) << c.body;
    }
    // The same rule for web views.
    EXPECT_EQ(call("webview", "webview_size", {{"label", "panel"}}).text,
              R"({"width":600,"height":400})");
    EXPECT_EQ(call("webview", "webview_size", {{"label", ""}}).text, main_size);
    for (const std::string command : {"webview_size", "webview_position"}) {
        const Answer answer = call("webview", command, {{"label", "other"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "webview not found") << command;
    }
}

TEST_F(WindowCommandsTest, ListsWindowsAndWebviewsByLabel) {
    EXPECT_EQ(window_call("get_all_windows").text, R"(["main"])");
    // `label` is not read: a wrong type is no error.
    EXPECT_EQ(window_call("get_all_windows", {{"label", 3}}).text, R"(["main"])");
    EXPECT_EQ(call("webview", "get_all_webviews").text,
              R"([{"window_label":"main","label":"main"}])");
}

TEST_F(WindowCommandsTest, MonitorsAndThePointer) {
    EXPECT_EQ(window_call("primary_monitor").text, main_monitor_json);
    EXPECT_EQ(window_call("current_monitor").text, main_monitor_json);
    EXPECT_EQ(window_call("available_monitors").text,
              "[" + std::string(main_monitor_json) + "," + std::string(side_monitor_json) + "]");

    // Points, compared as they are with each display's bounds in points.
    struct PointCase {
        double x;
        double y;
        std::string expected;
    };
    const std::vector<PointCase> points = {
        {0, 0, std::string(main_monitor_json)},
        {1919.5, 1199, std::string(main_monitor_json)},
        {1920, 0, std::string(side_monitor_json)},
        {3000, 1079.9, std::string(side_monitor_json)},
        {3000, 1080, "null"},
        {-1, 10, "null"},
        {100000, 100000, "null"},
    };
    for (const auto& p : points) {
        const Answer answer = window_call("monitor_from_point", {{"x", p.x}, {"y", p.y}});
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.text, p.expected) << p.x << "," << p.y;
    }
    const Answer missing = window_call("monitor_from_point", {{"x", 1}});
    EXPECT_EQ(missing.value, "invalid args `y` for command `monitor_from_point`: command "
                             "monitor_from_point missing required key y");
    const Answer wrong = window_call("monitor_from_point", {{"x", "1"}, {"y", 2}});
    EXPECT_EQ(wrong.value, "invalid args `x` for command `monitor_from_point`: invalid type: "
                           "string, expected a number");

    // Screen points times the main display's scale factor, whichever window asks.
    app.host.move_pointer({.x = 100.25, .y = 40});
    EXPECT_EQ(window_call("cursor_position").text, R"({"x":200.5,"y":80.0})");
    app.host.move_pointer({.x = 2500, .y = 10});
    EXPECT_EQ(window_call("cursor_position").text, R"({"x":5000.0,"y":20.0})");
}

// The main display (1920 x 1080, a 32-pixel panel at the top) right of a 1280 x 1024 one, both
// at scale 1: on the desktop's plane the main display starts at x = 1280, yet every position a
// page reads or gives is measured from its top-left corner, so the left display lies at
// negative x.
host::headless::HeadlessConfig main_on_the_right() {
    host::headless::HeadlessConfig config;
    host::Monitor left;
    left.name = "Left";
    left.size = {.width = 1280, .height = 1024};
    left.position = {.x = 0, .y = 0};
    left.work_area = {.position = {.x = 0, .y = 0}, .size = {.width = 1280, .height = 1024}};
    host::Monitor main;
    main.name = "Main";
    main.size = {.width = 1920, .height = 1080};
    main.position = {.x = 1280, .y = 0};
    main.work_area = {.position = {.x = 1280, .y = 32}, .size = {.width = 1920, .height = 1048}};
    config.monitors = {left, main};
    config.primary = 1;
    return config;
}

class MainMonitorOnTheRight : public WindowCommandsOn {
protected:
    MainMonitorOnTheRight() : WindowCommandsOn(main_on_the_right()) {}
};

constexpr std::string_view right_main_json =
    R"({"name":"Main","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
    R"("workArea":{"position":{"x":0,"y":32},"size":{"width":1920,"height":1048}},)"
    R"("scaleFactor":1.0})";
constexpr std::string_view left_json =
    R"({"name":"Left","size":{"width":1280,"height":1024},"position":{"x":-1280,"y":0},)"
    R"("workArea":{"position":{"x":-1280,"y":0},"size":{"width":1280,"height":1024}},)"
    R"("scaleFactor":1.0})";

TEST_F(MainMonitorOnTheRight, PositionsAreMeasuredFromTheMainMonitorsCorner) {
    // The 1280 x 860 window centred in the main display's work area; a second one asked for at
    // (-1000, 100), on the left display.
    open_window("west", [](config::WindowSettings& settings) {
        settings.x = -1000;
        settings.y = 100;
    });
    struct Case {
        std::string window;
        std::string command;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"main", "inner_position", R"({"x":320,"y":140})"},
        {"main", "outer_position", R"({"x":320,"y":112})"},
        {"main", "current_monitor", std::string(right_main_json)},
        {"main", "primary_monitor", std::string(right_main_json)},
        {"main", "available_monitors",
         "[" + std::string(left_json) + "," + std::string(right_main_json) + "]"},
        {"west", "outer_position", R"({"x":-1000,"y":100})"},
        {"west", "inner_position", R"({"x":-1000,"y":128})"},
        {"west", "current_monitor", std::string(left_json)},
    };
    for (const auto& c : cases) {
        const Answer answer = window_call(c.command, {{"label", c.window}});
        EXPECT_TRUE(answer.ok) << c.window << " " << c.command;
        EXPECT_EQ(answer.text, c.expected) << c.window << " " << c.command;
    }

    struct PointCase {
        double x;
        double y;
        std::string expected;
    };
    const std::vector<PointCase> points = {
        {0, 0, std::string(right_main_json)},
        {1919, 1079, std::string(right_main_json)},
        {-1, 10, std::string(left_json)},
        {-1280, 1023, std::string(left_json)},
        {-1281, 0, "null"},
        {1920, 0, "null"},
        {-1, 1024, "null"},
    };
    for (const auto& p : points) {
        const Answer answer = window_call("monitor_from_point", {{"x", p.x}, {"y", p.y}});
        EXPECT_EQ(answer.text, p.expected) << p.x << "," << p.y;
    }

    // The pointer, placed on the desktop's plane, reads from the main display's corner.
    const std::vector<std::pair<host::LogicalPoint, std::string>> pointer = {
        {{.x = 1380.5, .y = 7}, R"({"x":100.5,"y":7.0})"},
        {{.x = 1000, .y = 500}, R"({"x":-280.0,"y":500.0})"},
    };
    for (const auto& [at, expected] : pointer) {
        app.host.move_pointer(at);
        EXPECT_EQ(window_call("cursor_position").text, expected);
    }

    // A window the user drags to the left display's corner reports the move from the main
    // display's corner.
    app.host.user_move("main", 0, 0);
    EXPECT_EQ(window_call("outer_position").text, R"({"x":-1280,"y":0})");
}

// A desktop that, as a Wayland compositor, tells neither where windows and the pointer are on
// the screen nor the size of the frame it draws; monitors and sizes it does tell.
class CompositorKeepsPositions : public WindowCommandsOn {
protected:
    CompositorKeepsPositions()
        : WindowCommandsOn([] {
              auto config = two_screens();
              config.tells_positions = false;
              config.tells_frame = false;
              return config;
          }()) {}
};

TEST_F(CompositorKeepsPositions, WhatItDoesNotTellFailsAndTheRestIsAnswered) {
    app.host.move_pointer({.x = 100, .y = 40});
    const std::string position =
        "the window's position on the screen is not known: the compositor does not tell it";
    const std::vector<std::pair<std::string, std::string>> unknown = {
        {"inner_position", position},
        {"outer_position", position},
        {"outer_size", "the size of the window's frame is not known: the compositor draws it"},
        {"cursor_position",
         "the pointer's position on the screen is not known: the compositor does not tell it"},
    };
    for (const auto& [command, text] : unknown) {
        const Answer answer = window_call(command);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, text) << command;
    }
    const std::vector<std::pair<std::string, std::string>> known = {
        {"inner_size", R"({"width":2560,"height":1720})"},
        {"scale_factor", "2.0"},
        {"current_monitor", std::string(main_monitor_json)},
    };
    for (const auto& [command, expected] : known) {
        const Answer answer = window_call(command);
        EXPECT_TRUE(answer.ok) << command;
        EXPECT_EQ(answer.text, expected) << command;
    }
    EXPECT_EQ(window_call("monitor_from_point", {{"x", 1920}, {"y", 0}}).text, side_monitor_json);
    EXPECT_EQ(call("webview", "webview_position").text, R"({"x":0,"y":0})");
    EXPECT_EQ(call("webview", "webview_size").text, R"({"width":2560,"height":1720})");
}

TEST_F(WindowCommandsTest, ToggleMaximizeZoomsAndTwiceReturnsToTheFirstSize) {
    const Answer first = window_call("inner_size");
    const Answer toggled = window_call("internal_toggle_maximize");
    EXPECT_TRUE(toggled.ok);
    EXPECT_EQ(toggled.text, "null");
    EXPECT_EQ(window_call("is_maximized").value, true);
    // The work area under the title bar.
    EXPECT_EQ(window_call("inner_size").text, R"({"width":3840,"height":2280})");
    EXPECT_EQ(window_call("internal_toggle_maximize").text, "null");
    EXPECT_EQ(window_call("is_maximized").value, false);
    EXPECT_EQ(window_call("inner_size").text, first.text);
    EXPECT_EQ(window_call("inner_position").text, R"({"x":640,"y":400})");
}

TEST_F(WindowCommandsTest, ToggleMaximizeLeavesAWindowThatCannotZoom) {
    open_window("fixed", [](config::WindowSettings& s) { s.resizable = false; });
    open_window("nozoom", [](config::WindowSettings& s) { s.maximizable = false; });
    for (const std::string label : {"fixed", "nozoom"}) {
        const Answer before = window_call("inner_size", {{"label", label}});
        EXPECT_EQ(window_call("internal_toggle_maximize", {{"label", label}}).text, "null");
        EXPECT_EQ(window_call("is_maximized", {{"label", label}}).value, false) << label;
        EXPECT_EQ(window_call("inner_size", {{"label", label}}).text, before.text) << label;
    }
    EXPECT_EQ(window_call("is_resizable", {{"label", "fixed"}}).value, false);
    EXPECT_EQ(window_call("is_maximizable", {{"label", "nozoom"}}).value, false);
    // The main window was not touched.
    EXPECT_EQ(window_call("is_maximized").value, false);
}

TEST_F(WindowCommandsTest, UngrantedAndUnprovidedCommands) {
    // Granted, but this platform has no such command.
    for (const auto& [family, command] : std::vector<std::pair<std::string, std::string>>{
             {"window", "activity_name"},
             {"window", "scene_identifier"},
             {"webview", "internal_toggle_devtools"}}) {
        const Answer answer = call(family, command);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "Command " + command + " not found");
    }
    // Every other command of the two vocabularies that the table does not grant is refused by
    // the grant check, set_overlay_icon (which the family does not have) included; the window
    // is left as it was.
    std::size_t refused = 0;
    for (const auto& vocabulary :
         commands::family_vocabularies(bridge::acl::TestCommands::excluded)) {
        const std::string family(bridge::acl::family_name_of(vocabulary.family_key));
        if (family != "window" && family != "webview") {
            continue;
        }
        for (const std::string_view command : vocabulary.commands) {
            if (std::ranges::find(vocabulary.defaults, command) != vocabulary.defaults.end()) {
                continue;
            }
            const Answer answer = call(family, command, {{"value", true}});
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value, "Command plugin:" + family + "|" + std::string(command) +
                                        " not allowed by ACL");
            ++refused;
        }
    }
    EXPECT_EQ(refused, 50U + 14U);
    EXPECT_EQ(app.host.journal(),
              (std::vector<std::string>{"main: created", "main: shown", "main: web view main"}));
}

// With a grant check that lets everything through, the ungranted commands reach the family
// (which has them, so the grant check is what refuses them) and set_overlay_icon does not.
TEST(WindowFamilyCommands, TheFamilyHasEveryUngrantedCommandButTheOverlayIcon) {
    ShellOnHeadless app{two_screens(), {}, app::builtin_families()};
    app.shell.set_access_check([](const bridge::AccessQuery&) {
        return bridge::AccessDecision{.access = bridge::Access::allowed, .grants = nullptr};
    });
    app.start();
    for (const auto& vocabulary :
         commands::family_vocabularies(bridge::acl::TestCommands::excluded)) {
        const std::string_view family = bridge::acl::family_name_of(vocabulary.family_key);
        bridge::CommandFamily* registered = app.shell.families().find(family);
        if (family != "window" && family != "webview") {
            continue;
        }
        ASSERT_NE(registered, nullptr) << family;
        for (const std::string_view command : vocabulary.commands) {
            const bool absent = command == "set_overlay_icon" || command == "activity_name" ||
                                command == "scene_identifier" ||
                                command == "internal_toggle_devtools";
            EXPECT_EQ(registered->find_command(command) == nullptr, absent) << command;
        }
    }
}

} // namespace
