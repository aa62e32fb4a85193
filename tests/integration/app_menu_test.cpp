// The standard application menu on the headless desktop: installed at start-up, its items
// chosen by the user or reached through shortcuts the page did not take.
#include "host/menu.hpp"
#include "shell_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace velta;
using host::key_modifier::control;
using host::key_modifier::shift;
using test_support::ShellOnHeadless;

// Each test gets a freshly started shell, so the journal, the window states and the ended flag do
// not carry over.
class AppMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.start();
        // A failed assertion in SetUp keeps the test body from running, so the bodies use
        // menu_bar() and `webview` without checking them again.
        ASSERT_TRUE(app.host.menu_bar().has_value());
        webview = app.host.window("main")->headless_webview();
        ASSERT_NE(webview, nullptr);
    }

    // The id of the item shown as `text` in the top-level submenu `menu`.
    std::string item(const std::string& menu, const std::string& text) const {
        // Looked up by shown text at each use, because numbered ids depend on how many the process
        // handed out before.
        for (const auto& sub : app.host.menu_bar()->entries) {
            if (sub.text != menu) {
                continue;
            }
            for (const auto& entry : sub.entries) {
                if (entry.text == text) {
                    return entry.id;
                }
            }
        }
        // Recorded without ending the test: the ASSERT macros cannot be used in a function that
        // returns a value. The caller goes on with an empty id.
        ADD_FAILURE() << "no item " << text << " in " << menu;
        return {};
    }

    // What the user's actions asked of the desktop, from `from` on.
    std::vector<std::string> journal_since(std::size_t from) const {
        // The journal only grows during a test, so callers note its size before acting. `from`
        // must not exceed the current size.
        const auto& all = app.host.journal();
        return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
    }

    ShellOnHeadless app;
    // Not owned; it belongs to the host inside `app`.
    host::headless::HeadlessWebview* webview = nullptr;
};

TEST_F(AppMenuTest, StartUpInstallsTheStandardMenu) {
    const auto& menu = *app.host.menu_bar();
    std::vector<std::string> titles;
    for (const auto& sub : menu.entries) {
        titles.push_back(sub.text);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"VELTA", "File", "Edit", "View", "Window", "Help"}));
    // The shell's own record of the installed menu must compare equal to what the host shows.
    EXPECT_EQ(app.shell.app_menu().installed(), menu);
}

TEST_F(AppMenuTest, EditItemsAndTheirShortcutsReachTheFocusedPageOnce) {
    // Each command is tried by menu choice and by key, and both must leave the same single journal
    // line, such as "main: editing copy".
    const struct {
        const char* text;
        std::uint32_t modifiers;
        const char* key;
        const char* command;
    } cases[] = {
        {"Copy", control, "c", "copy"},   {"Cut", control, "x", "cut"},
        {"Paste", control, "v", "paste"}, {"Select All", control, "a", "select_all"},
        {"Undo", control, "z", "undo"},   {"Redo", control | shift, "Z", "redo"},
    };
    for (const auto& c : cases) {
        const std::string expected = std::string("main: editing ") + c.command;
        auto before = app.host.journal().size();
        ASSERT_TRUE(app.host.choose_menu_item(item("Edit", c.text))) << c.text;
        // Lets posted work finish before the journal is read, so a second, late entry would be
        // seen too.
        app.host.run_until_idle();
        EXPECT_EQ(journal_since(before), std::vector<std::string>{expected}) << c.text;

        before = app.host.journal().size();
        EXPECT_TRUE(webview->press_key(c.modifiers, c.key)) << c.key;
        app.host.run_until_idle();
        // Comparing with a one-element list catches a shortcut that was handled twice.
        EXPECT_EQ(journal_since(before), std::vector<std::string>{expected}) << c.key;
    }
    // A key no item has goes nowhere.
    const auto before = app.host.journal().size();
    // Control+k matches no shortcut, and "c" without a modifier is ordinary typing. Both must be
    // reported as not handled.
    EXPECT_FALSE(webview->key_not_taken_by_page(control, "k"));
    EXPECT_FALSE(webview->key_not_taken_by_page(0, "c"));
    app.host.run_until_idle();
    EXPECT_TRUE(journal_since(before).empty());
}

TEST_F(AppMenuTest, WindowItemsActOnTheKeyWindow) {
    auto* window = app.host.window("main");
    // Zoom is a toggle: the first choice maximizes the window and the second restores it.
    ASSERT_TRUE(app.host.choose_menu_item(item("Window", "Zoom")));
    app.host.run_until_idle();
    EXPECT_TRUE(window->is_maximized());
    ASSERT_TRUE(app.host.choose_menu_item(item("Window", "Zoom")));
    app.host.run_until_idle();
    EXPECT_FALSE(window->is_maximized());

    // F11 toggles in the same way. The loop runs between the two presses so that the second one
    // sees the new state.
    EXPECT_TRUE(webview->key_not_taken_by_page(0, "F11"));
    app.host.run_until_idle();
    EXPECT_TRUE(window->is_fullscreen());
    EXPECT_TRUE(webview->key_not_taken_by_page(0, "F11"));
    app.host.run_until_idle();
    EXPECT_FALSE(window->is_fullscreen());

    EXPECT_TRUE(webview->key_not_taken_by_page(control, "m"));
    app.host.run_until_idle();
    EXPECT_TRUE(window->is_minimized());
    // A minimized window still exists, so the application keeps running.
    EXPECT_FALSE(app.host.ended());
}

TEST_F(AppMenuTest, AboutShowsTheNameAndVersion) {
    ASSERT_TRUE(app.host.choose_menu_item(item("VELTA", "About VELTA")));
    app.host.run_until_idle();
    ASSERT_EQ(app.host.about_shown().size(), 1U);
    EXPECT_EQ(app.host.about_shown()[0].name, "VELTA");
    EXPECT_EQ(app.host.about_shown()[0].version, "0.1.0");
}

TEST_F(AppMenuTest, RolesWithNoMeaningHereAreNotDrawnOrRun) {
    // item() does find both entries, because the menu data still holds them. It is choosing them
    // that is refused.
    for (const char* text : {"Services", "Hide Others"}) {
        EXPECT_FALSE(app.host.choose_menu_item(item("VELTA", text))) << text;
    }
    // The role table gives Hide Others as Opt+Cmd+h; the matching Control and Alt chord must find
    // nothing.
    EXPECT_FALSE(webview->key_not_taken_by_page(control | host::key_modifier::alt, "h"));
}

TEST_F(AppMenuTest, QuitEndsAtOnceWithStatusZero) {
    // Taken before Quit so that the loop below sees only what quitting itself asked of the
    // desktop.
    const auto before = app.host.journal().size();
    ASSERT_TRUE(app.host.choose_menu_item(item("VELTA", "Quit VELTA")));
    app.host.run_until_idle();
    EXPECT_TRUE(app.host.ended());
    EXPECT_EQ(app.host.status(), 0);
    // Quit asks no window to close.
    for (const auto& entry : journal_since(before)) {
        EXPECT_EQ(entry.find("close"), std::string::npos) << entry;
    }
}

TEST(AppMenuBuilder, ABuilderWithoutTheStandardMenuInstallsNone) {
    // Uses no fixture, since AppMenuTest's SetUp requires a menu bar. Without a menu, Control+q
    // has no Quit item to find and stays unhandled.
    ShellOnHeadless app(host::headless::default_config(), app::AppBuilder{.standard_menu = false});
    app.start();
    EXPECT_FALSE(app.host.menu_bar().has_value());
    EXPECT_FALSE(app.host.window("main")->headless_webview()->key_not_taken_by_page(control, "q"));
}

} // namespace
