/*
 * Drives a HeadlessHost through window moves, state changes, resizes, theme changes and exit, and
 * checks the geometry and events that result. A test starts the host with a Recorder, creates
 * windows from a spec, acts on the host or the window, and runs the loop until idle before it
 * reads the recorded events. Where only one action's events matter, the record is cleared after
 * the startup events have run. Window state such as size and position is also read directly,
 * without a turn of the loop.
 */
#include "host/headless/headless_host.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace velta::host;
using velta::host::headless::HeadlessConfig;
using velta::host::headless::HeadlessHost;

struct Recorder final : HostObserver {
    std::vector<WindowEvent> events;
    int ready = 0;
    int exits = 0;
    void on_ready() override { ++ready; }
    void on_window_event(const WindowEvent& event) override { events.push_back(event); }
    void on_exit() override { ++exits; }

    // Keeps the order of arrival, so a comparison checks the sequence as well as which kinds came.
    [[nodiscard]] std::vector<WindowEventKind> kinds() const {
        std::vector<WindowEventKind> out;
        for (const auto& e : events) {
            out.push_back(e.kind);
        }
        return out;
    }
};

Monitor monitor(std::string name, PhysicalRect frame, double scale) {
    Monitor m;
    m.name = std::move(name);
    m.position = frame.position;
    m.size = frame.size;
    // The work area is the whole frame, so these monitors reserve no space for panels.
    m.work_area = frame;
    m.scale_factor = scale;
    return m;
}

HeadlessConfig two_monitors() {
    HeadlessConfig config;
    // The second monitor starts at x 1920, exactly where the first ends, and has twice its scale.
    // Its index, 1, is what move_to_monitor takes.
    config.monitors = {monitor("Left", {{0, 0}, {1920, 1080}}, 1.0),
                       monitor("Right", {{1920, 0}, {3840, 2160}}, 2.0)};
    return config;
}

WindowSpec spec(std::string label = "main") {
    WindowSpec s;
    s.label = std::move(label);
    s.title = "VELTA";
    // Logical units: 1280 by 860 is the same in physical pixels at scale 1, and 2560 by 1720 at
    // scale 2.
    s.width = 1280;
    s.height = 860;
    return s;
}

TEST(HeadlessHost, MovingToAScreenWithAnotherScaleReportsScaleAndPhysicalSize) {
    HeadlessHost host(two_monitors());
    Recorder recorder;
    host.start(recorder);
    host.run_until_idle();
    auto window = host.create_window(spec());
    ASSERT_TRUE(window);
    host.run_until_idle();
    EXPECT_EQ((*window)->inner_size(), (PhysicalSize{1280, 860}));

    // Drops the events of startup and creation, so the exact list below holds only what the move
    // caused.
    recorder.events.clear();
    host.move_to_monitor("main", 1);
    host.run_until_idle();
    EXPECT_EQ((*window)->scale_factor(), 2.0);
    EXPECT_EQ((*window)->inner_size(), (PhysicalSize{2560, 1720}));
    // Must stop the test on a mismatch, since the lines below index into the events. The scale
    // event already carries the new physical size, ahead of the resized event.
    ASSERT_EQ(recorder.kinds(),
              (std::vector{WindowEventKind::moved, WindowEventKind::scale_factor_changed,
                           WindowEventKind::resized}));
    EXPECT_EQ(recorder.events[1].scale_factor, 2.0);
    EXPECT_EQ(recorder.events[1].size, (PhysicalSize{2560, 1720}));
    EXPECT_EQ((*window)->current_monitor()->name, "Right");
}

TEST(HeadlessHost, ZoomAndFullScreenFillTheirAreasAndComeBack) {
    HeadlessHost host;
    Recorder recorder;
    host.start(recorder);
    auto window = host.create_window(spec());
    ASSERT_TRUE(window);
    Window& w = **window;
    const PhysicalSize original = w.inner_size();
    const PhysicalPosition original_position = w.outer_position();

    w.set_maximized(true);
    EXPECT_TRUE(w.is_maximized());
    // The height is 32 less than the 1080 of the full screen below, and it is the outer size that
    // fills the area.
    EXPECT_EQ(w.outer_size(), (PhysicalSize{1920, 1048})); // the work area
    w.set_maximized(false);
    EXPECT_EQ(w.inner_size(), original);
    EXPECT_EQ(w.outer_position(), original_position);

    w.set_fullscreen(true);
    EXPECT_EQ(w.inner_size(), (PhysicalSize{1920, 1080})); // the whole screen, no title bar
    EXPECT_EQ(w.outer_size(), w.inner_size());
    w.set_fullscreen(false);
    EXPECT_EQ(w.inner_size(), original);

    w.set_minimized(true);
    EXPECT_TRUE(w.is_minimized());
    EXPECT_FALSE(w.is_focused());
    // Focusing a minimized window also restores it; no call to set_minimized(false) is needed.
    w.focus();
    EXPECT_FALSE(w.is_minimized());
}

TEST(HeadlessHost, SizeLimitsBindUserResizes) {
    HeadlessHost host;
    Recorder recorder;
    host.start(recorder);
    WindowSpec limited = spec();
    limited.min_width = 400;
    limited.max_height = 900;
    auto window = host.create_window(limited);
    ASSERT_TRUE(window);
    // Each limit binds its own side: the width 100 is raised to 400, and the height 2000 is cut to
    // 900.
    host.user_resize("main", 100, 2000);
    host.run_until_idle();
    EXPECT_EQ((*window)->inner_size(), (PhysicalSize{400, 900}));
}

TEST(HeadlessHost, ThemeChangesReachOnlyWindowsThatFollowTheSystem) {
    HeadlessHost host;
    Recorder recorder;
    host.start(recorder);
    ASSERT_TRUE(host.create_window(spec("follows")));
    WindowSpec forced = spec("forced");
    forced.theme = Theme::light;
    ASSERT_TRUE(host.create_window(forced));
    host.run_until_idle();
    recorder.events.clear();
    host.set_system_theme(Theme::dark);
    host.run_until_idle();
    // One event for two windows: the one with its own theme hears nothing. The assertion also
    // guards the index into the list below.
    ASSERT_EQ(recorder.events.size(), 1U);
    EXPECT_EQ(recorder.events[0].label, "follows");
    EXPECT_EQ(recorder.events[0].theme, Theme::dark);
    EXPECT_EQ(host.window("forced")->theme(), Theme::light);
}

TEST(HeadlessHost, PostsAfterTheLoopEndedAreRefused) {
    HeadlessHost host;
    Recorder recorder;
    host.start(recorder);
    host.run_until_idle();
    host.exit(0);
    // The exit is carried out by running the loop; the end, the single on_exit and the refused
    // post are checked after that.
    host.run_until_idle();
    EXPECT_TRUE(host.ended());
    EXPECT_EQ(recorder.exits, 1);
    EXPECT_FALSE(host.post([] {}));
}

} // namespace
