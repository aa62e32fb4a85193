/*
 * Runs the assembled shell on the headless desktop and checks its life from the first window to
 * the exit, along with the family registry and the resource table on their own. Most tests fill a
 * builder with families that write to a journal, start the shell, cause one event such as a user's
 * close, run the loop until idle and then compare what was written. The journal and other
 * recorders are shared by reference with the objects under test, so they are declared before the
 * shell and outlive it. Registration order and initialisation order differ for the program's own
 * families, and separate expectations hold each of them.
 */
#include "bridge/page_scripts.hpp"
#include "commands/opener_family.hpp"
#include "shell_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace velta;
using host::PhysicalPosition;
using host::PhysicalSize;
using host::WindowEventKind;
using test_support::JournalFamily;
using test_support::ShellOnHeadless;

// One screen and the window expected on it. Rectangles, sizes and positions are in physical
// pixels, so the expected values already include the scale: 1280 x 860 points at scale 2 are 2560
// x 1720 pixels.
struct ScreenCase {
    const char* name;
    host::PhysicalRect screen;
    // The part of the screen left for windows. Centring uses this and not `screen`, so its offset
    // shifts the expected position.
    host::PhysicalRect work_area;
    double scale;
    PhysicalSize inner;
    // Top left corner of the frame, title bar included. At scale 1 the frame is 1280 x 888 in a
    // work area of 1920 x 1048 that starts at y 32, which gives x = (1920 - 1280) / 2 = 320 and y
    // = 32 + (1048 - 888) / 2 = 112.
    PhysicalPosition outer_position;
};

class MainWindowGeometry : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(MainWindowGeometry, OpensCentredAt1280By860PointsTitledVelta) {
    const ScreenCase& c = GetParam();
    host::Monitor monitor;
    monitor.name = "Main";
    monitor.position = c.screen.position;
    monitor.size = c.screen.size;
    monitor.work_area = c.work_area;
    monitor.scale_factor = c.scale;
    host::headless::HeadlessConfig config;
    // Replacing the default list leaves this as the only monitor, so the window has to open on it.
    config.monitors = {monitor};
    ShellOnHeadless app(config);
    app.start();

    auto* window = app.host.window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), "VELTA");
    EXPECT_EQ(window->scale_factor(), c.scale);
    EXPECT_EQ(window->inner_size(), c.inner);
    EXPECT_EQ(window->outer_position(), c.outer_position);
    EXPECT_TRUE(window->is_visible());
    EXPECT_TRUE(window->is_focused());
    EXPECT_FALSE(window->is_maximized());
    EXPECT_FALSE(window->is_fullscreen());
    EXPECT_EQ(app.shell.windows().labels(), std::vector<std::string>{"main"});
    // The full journal is compared, so an extra step fails the test as well as a changed order.
    // The window is already shown when its web view is made.
    EXPECT_EQ(app.host.journal(),
              (std::vector<std::string>{"main: created", "main: shown", "main: web view main"}));
}

// The frame (content + 28-point title bar) is centred in the work area.
INSTANTIATE_TEST_SUITE_P(Screens, MainWindowGeometry,
                         ::testing::Values(ScreenCase{"scale1",
                                                      {{0, 0}, {1920, 1080}},
                                                      {{0, 32}, {1920, 1048}},
                                                      1.0,
                                                      {1280, 860},
                                                      {320, 112}},
                                           ScreenCase{"scale2",
                                                      {{0, 0}, {3840, 2160}},
                                                      {{0, 64}, {3840, 2096}},
                                                      2.0,
                                                      {2560, 1720},
                                                      {640, 224}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MainWindowLifecycle, CloseDestroysTheWindowAndTheEmptyStoreEndsWithStatusZero) {
    // The family keeps a reference to this list and writes to it up to the exit, so it must be
    // declared before the shell.
    std::vector<std::string> journal;
    JournalFamily* family = nullptr;
    app::AppBuilder builder;
    auto owned = std::make_unique<JournalFamily>("opener", journal);
    // The pointer is taken before ownership moves to the builder. It stays usable after the loop
    // has ended because the shell still holds the family.
    family = owned.get();
    builder.program_families.push_back(std::move(owned));
    ShellOnHeadless app(host::headless::default_config(), std::move(builder));
    app.start();

    app.host.user_close("main");
    app.host.run_until_idle();

    EXPECT_TRUE(app.host.ended());
    EXPECT_EQ(app.host.status(), 0);
    EXPECT_EQ(app.host.window("main"), nullptr);
    EXPECT_TRUE(app.shell.windows().empty());
    const auto& events = family->events;
    auto close = std::find(events.begin(), events.end(), WindowEventKind::close_requested);
    auto destroyed = std::find(events.begin(), events.end(), WindowEventKind::destroyed);
    // Both events must have been found before their places are compared, since an end iterator
    // would make the order below meaningless.
    ASSERT_NE(close, events.end());
    ASSERT_NE(destroyed, events.end());
    EXPECT_LT(close, destroyed);
    // Window events go to the family's own list, not to the journal, so this shows only that the
    // exit is the last of the steps written there.
    EXPECT_EQ(journal.back(), "exit opener");
}

TEST(MainWindowLifecycle, AHeldCloseRequestLeavesTheWindowOpen) {
    ShellOnHeadless app;
    std::vector<std::string> asked;
    // Returning true holds the close. The label is recorded to show that the question is asked
    // once, for the right window.
    app.shell.windows().set_close_hold([&](const std::string& label) {
        asked.push_back(label);
        return true;
    });
    app.start();
    app.host.user_close("main");
    app.host.run_until_idle();
    EXPECT_EQ(asked, std::vector<std::string>{"main"});
    EXPECT_NE(app.host.window("main"), nullptr);
    EXPECT_FALSE(app.host.ended());
}

TEST(MainWindowLifecycle, AnExitRequestRefusedByAnObserverKeepsTheLoopRunning) {
    ShellOnHeadless app;
    int requests = 0;
    // Refusing the exit does not bring the window back: the close has already emptied the store,
    // and the loop goes on with no window at all.
    app.shell.add_exit_request_listener([&](bridge::ExitRequest& request) {
        ++requests;
        request.prevent();
    });
    app.start();
    app.host.user_close("main");
    app.host.run_until_idle();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(app.shell.windows().empty());
    EXPECT_FALSE(app.host.ended());
    // The loop still serves posted work.
    bool served = false;
    // The result of `post` is checked as well as the effect, since accepting work and running it
    // are separate promises.
    EXPECT_TRUE(app.host.post([&] { served = true; }));
    app.host.run_until_idle();
    EXPECT_TRUE(served);
}

TEST(MainWindowLifecycle, QuitEndsWithoutACloseOrExitRequest) {
    std::vector<std::string> journal;
    app::AppBuilder builder;
    auto owned = std::make_unique<JournalFamily>("opener", journal);
    JournalFamily* family = owned.get();
    builder.program_families.push_back(std::move(owned));
    ShellOnHeadless app(host::headless::default_config(), std::move(builder));
    int exit_requests = 0;
    app.shell.add_exit_request_listener([&](bridge::ExitRequest&) { ++exit_requests; });
    app.start();

    // Quitting goes round the two points where a close or an exit could be refused, so neither may
    // be announced. The families still hear the exit.
    app.shell.quit();
    app.host.run_until_idle();

    EXPECT_TRUE(app.host.ended());
    EXPECT_EQ(app.host.status(), 0);
    EXPECT_EQ(exit_requests, 0);
    EXPECT_EQ(
        std::count(family->events.begin(), family->events.end(), WindowEventKind::close_requested),
        0);
    EXPECT_EQ(journal.back(), "exit opener");
}

TEST(ShellAssembly, TheProgramsFamilyIsRegisteredFirstAndInitialisedAfterTheFixedOrder) {
    std::vector<std::string> journal;
    // Each real built-in family is replaced by a journal family of the same name, which keeps the
    // program's own order while making every initialisation visible.
    app::FamilyList builtins;
    // The built-in list's own order, whatever the names' order.
    for (const app::FamilyEntry& entry : app::builtin_families()) {
        // The test family is present only in test builds, so it is left out to keep the expected
        // lists the same in both.
        if (entry.name == "test") {
            continue;
        }
        // The name is copied into the factory because it runs after this loop, when `entry` is out
        // of scope. The journal can be captured by reference, as it outlives the shell.
        builtins.push_back({entry.name, [&journal, name = entry.name](bridge::ShellServices&) {
                                return std::make_unique<JournalFamily>(name, journal);
                            }});
    }
    app::AppBuilder builder;
    builder.program_families.push_back(std::make_unique<JournalFamily>("opener", journal));
    ShellOnHeadless app(host::headless::default_config(), std::move(builder), builtins);
    app.start();

    // The two lists differ only in the place of `opener`: first by registration, last by
    // initialisation. A change that made one order follow the other would fail here.
    EXPECT_EQ(app.shell.families().names(),
              (std::vector<std::string>{"opener", "path", "event", "window", "webview", "app",
                                        "resources", "image", "menu", "__SKIFF_CHANNEL__"}));
    std::vector<std::string> inits;
    for (const auto& entry : journal) {
        // The journal also holds the ready entries, so the initialisations are picked out by their
        // prefix of five characters: `init path` becomes `path`.
        if (entry.starts_with("init ")) {
            inits.push_back(entry.substr(5));
        }
    }
    EXPECT_EQ(inits,
              (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources",
                                        "image", "menu", "__SKIFF_CHANNEL__", "opener"}));
    EXPECT_EQ(app.shell.families().find("tray"), nullptr);
}

TEST(ShellAssembly, TheFirstFamilyThatFailsToInitialiseStopsAssembly) {
    std::vector<std::string> journal;
    app::AppBuilder builder;
    auto failing = std::make_unique<JournalFamily>("opener", journal);
    failing->fail_initialise = true;
    builder.program_families.push_back(std::move(failing));
    builder.program_families.push_back(std::make_unique<JournalFamily>("later", journal));
    ShellOnHeadless app(host::headless::default_config(), std::move(builder));
    // Assembly is called directly because the fixture's `start` turns a failure into an exception,
    // and the error itself is wanted here.
    auto assembled = app.shell.assemble();
    ASSERT_FALSE(assembled);
    EXPECT_EQ(assembled.error().message, "family opener could not start");
    // The failing family writes its entry before it returns the error. `later` has none, so it was
    // never initialised.
    EXPECT_EQ(journal, std::vector<std::string>{"init opener"});
}

TEST(FamilyRegistry, ReservedNamesAreRefusedAndASecondRegistrationReplacesTheFirst) {
    std::vector<std::string> journal;
    bridge::FamilyRegistry registry;
    EXPECT_FALSE(registry.add(std::make_unique<JournalFamily>("core", journal)));
    EXPECT_FALSE(registry.add(std::make_unique<JournalFamily>("skiff", journal)));
    EXPECT_FALSE(registry.add(std::make_unique<JournalFamily>("", journal)));
    ASSERT_TRUE(registry.add(std::make_unique<JournalFamily>("path", journal)));
    ASSERT_TRUE(registry.add(std::make_unique<JournalFamily>("app", journal)));
    // A second `path` takes over the place of the first instead of moving to the end, so the names
    // still read `path`, `app`. The pointer taken before the move tells the new family from the
    // old one.
    auto replacement = std::make_unique<JournalFamily>("path", journal);
    auto* raw = replacement.get();
    ASSERT_TRUE(registry.add(std::move(replacement)));
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"path", "app"}));
    EXPECT_EQ(registry.find("path"), raw);
}

// Writes its name to a shared list when it is closed, which makes the order of release visible
// beside the families' entries.
class RecordingResource final : public bridge::Resource {
public:
    RecordingResource(std::string name, std::vector<std::string>& closed)
        : m_name(std::move(name)), m_closed(closed) {}
    void close() override { m_closed.push_back(m_name); }

private:
    std::string m_name;
    // A reference, so the list has to outlive the table that holds the resource.
    std::vector<std::string>& m_closed;
};

TEST(ExitSteps, FamiliesHearTheExitThenHeldResourcesAreReleasedAppWindowWebView) {
    std::vector<std::string> journal;
    app::AppBuilder builder;
    builder.program_families.push_back(std::make_unique<JournalFamily>("opener", journal));
    ShellOnHeadless app(host::headless::default_config(), std::move(builder));
    app.start();
    auto& tables = app.shell.resources();
    // Added in the opposite order to the release order.
    tables.webview("main").add(std::make_shared<RecordingResource>("webview 1", journal));
    tables.window("main").add(std::make_shared<RecordingResource>("window 1", journal));
    tables.app().add(std::make_shared<RecordingResource>("app 1", journal));
    tables.app().add(std::make_shared<RecordingResource>("app 2", journal));

    app.host.user_close("main");
    app.host.run_until_idle();

    ASSERT_TRUE(app.host.ended());
    // Start-up has already written to the journal, so only its last five entries are compared: one
    // exit and four released resources. The two resources of the app table also show that a table
    // releases in the order of adding.
    const std::vector<std::string> tail(journal.end() - 5, journal.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"exit opener", "app 1", "app 2", "window 1", "webview 1"}));
    // The table can still be asked after the exit, and must hold nothing by then.
    EXPECT_EQ(tables.app().size(), 0U);
}

TEST(ResourceTable, IdsAreRandomAndAClosedIdIsGone) {
    std::vector<std::string> closed;
    bridge::ResourceTable table;
    const auto a = table.add(std::make_shared<RecordingResource>("a", closed));
    const auto b = table.add(std::make_shared<RecordingResource>("b", closed));
    EXPECT_NE(a, b);
    EXPECT_TRUE(table.close(a));
    // Closing an id again reports false and does not reach the resource a second time, which is
    // why the list at the end holds `a` just once. The other resource stays open.
    EXPECT_FALSE(table.close(a));
    EXPECT_EQ(table.get(a), nullptr);
    EXPECT_NE(table.get(b), nullptr);
    EXPECT_EQ(closed, std::vector<std::string>{"a"});
}

} // namespace

namespace {

TEST(ShellAssembly, TheProgramsBuiltInFamiliesAreRegisteredInTheFixedOrder) {
    // The real families are used here and no program family is added, so the list shows the
    // built-in order alone.
    velta::test_support::ShellOnHeadless app(velta::host::headless::default_config(), {},
                                             velta::app::builtin_families());
    app.start();
    auto names = app.shell.families().names();
    // Test builds add the test family after the channel family.
    std::erase(names, "test");
    EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app",
                                               "resources", "image", "menu", "__SKIFF_CHANNEL__"}));
}

TEST(ShellAssembly, PageScriptsComeFromTheRegisteredFamiliesInRegistrationOrder) {
    velta::app::AppBuilder builder;
    builder.program_families.push_back(velta::commands::make_opener_family());
    velta::test_support::ShellOnHeadless app(velta::host::headless::default_config(),
                                             std::move(builder), velta::app::builtin_families());
    // Families are registered during assembly, so their scripts can be asked for only after the
    // start.
    app.start();
    // opener (link clicks), path, event, window (drag regions), webview (print).
    for (std::string_view os : {"linux", "windows"}) {
        // The platform is an argument, so the scripts for both systems can be compared on
        // whichever one runs the test. The expected list is kept apart from the registry, and a
        // family registered in another order would make the two differ.
        EXPECT_EQ(app.shell.family_scripts(os), velta::bridge::builtin_family_scripts(os)) << os;
    }
}

} // namespace
