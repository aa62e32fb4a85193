// The menu family in the whole shell on the headless desktop: building and changing menus,
// context menus, the application menu and menu events.

#include "menu_commands_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace velta;
using menu_test::handler;
using menu_test::MenuCommandsTest;
using nlohmann::json;
using test_support::Answer;
using test_support::ShellOnHeadless;

// The four commands differ, yet the refusal stays the same: it names the family that was asked for
// and does not depend on the command.
TEST_F(MenuCommandsTest, TrayCallsFindNoFamily) {
    for (const std::string command : {"new", "get_by_id", "set_menu", "set_tooltip"}) {
        const Answer answer = call("tray", command, json::object());
        // A refusal arrives as a JSON string in `value`, so it can be compared with plain text
        // directly.
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, "plugin tray not found") << command;
    }
}

// One menu is changed step by step, and each expected order builds on the one before it. Adding,
// dropping or moving a step changes the positions and lists that every later check relies on.
TEST_F(MenuCommandsTest, EntriesGoWhereTheCommandsSay) {
    // The menu starts with one known entry, so the checks can tell placement before it from
    // placement after it.
    const json ref = make("Menu", {{"items", {{{"id", "old"}, {"text", "Old"}}}}});
    // The id doubles as the text, so reading an item's text later shows which item it is.
    const auto text_item = [](const std::string& id) { return json{{"id", id}, {"text", id}}; };
    // Asks the menu for its entries again on each call and keeps only their ids, so every check
    // sees the order after the latest change and not a remembered one.
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& [kind, id] : entries(ref)) {
            out.push_back(id);
        }
        return out;
    };
    using Ids = std::vector<std::string>;

    // Prepending puts each item at the front in turn: A goes before "old", then B goes before A.
    // The given order therefore comes out reversed.
    ASSERT_TRUE(
        menu("prepend",
             {{"rid", ref[0]}, {"kind", "Menu"}, {"items", {text_item("A"), text_item("B")}}})
            .ok);
    EXPECT_EQ(ids(), (Ids{"B", "A", "old"}));
    // Inserting several items keeps their given order, unlike prepending: C takes position 0 and D
    // the place after it.
    ASSERT_TRUE(menu("insert", {{"rid", ref[0]},
                                {"kind", "Menu"},
                                {"items", {text_item("C"), text_item("D")}},
                                {"position", 0}})
                    .ok);
    EXPECT_EQ(ids(), (Ids{"C", "D", "B", "A", "old"}));
    // At the end is still inside.
    ASSERT_TRUE(
        menu("insert",
             {{"rid", ref[0]}, {"kind", "Menu"}, {"items", {text_item("E")}}, {"position", 5}})
            .ok);
    EXPECT_EQ(ids(), (Ids{"C", "D", "B", "A", "old", "E"}));

    // remove_at answers the entry under a new id, which names the same item.
    const Answer removed = menu("remove_at", {{"rid", ref[0]}, {"kind", "Menu"}, {"position", 1}});
    // An answered entry has three parts: the resource id, the item id and the kind. The checks
    // below read them in positions 0, 1 and 2.
    ASSERT_TRUE(removed.ok) << removed.text;
    EXPECT_EQ(removed.value[1], "D");
    EXPECT_EQ(removed.value[2], "MenuItem");
    // The item outlives its removal from the menu and stays usable through the resource id just
    // answered.
    EXPECT_EQ(menu("text", {{"rid", removed.value[0]}, {"kind", "MenuItem"}}).value, "D");
    EXPECT_EQ(ids(), (Ids{"C", "B", "A", "old", "E"}));
    // Five entries are left, at positions 0 to 4, so 5 names no entry. That is answered as success
    // with null and changes nothing, whereas insert accepted a position equal to the number of
    // entries.
    const Answer past = menu("remove_at", {{"rid", ref[0]}, {"kind", "Menu"}, {"position", 5}});
    EXPECT_TRUE(past.ok);
    EXPECT_EQ(past.text, "null");
    EXPECT_EQ(ids(), (Ids{"C", "B", "A", "old", "E"}));

    // remove takes the item by reference.
    const Answer got = menu("get", {{"rid", ref[0]}, {"kind", "Menu"}, {"id", "A"}});
    // The resource id answered here is what the removal below needs, because that command takes a
    // pair of resource id and kind where this one takes the item id.
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.value[1], "A");
    ASSERT_TRUE(
        menu("remove", {{"rid", ref[0]}, {"kind", "Menu"}, {"item", {got.value[0], "MenuItem"}}})
            .ok);
    EXPECT_EQ(ids(), (Ids{"C", "B", "old", "E"}));

    // get looks at direct entries only.
    ASSERT_TRUE(
        menu("append",
             {{"rid", ref[0]},
              {"kind", "Menu"},
              {"items", {{{"id", "sub"}, {"text", "Sub"}, {"items", {text_item("nested")}}}}}})
            .ok);
    // "nested" sits one level down, inside "sub". A lookup on the menu does not descend into
    // submenus, and a miss is null and not an error.
    EXPECT_EQ(menu("get", {{"rid", ref[0]}, {"kind", "Menu"}, {"id", "nested"}}).text, "null");
    const Answer sub = menu("get", {{"rid", ref[0]}, {"kind", "Menu"}, {"id", "sub"}});
    ASSERT_TRUE(sub.ok);
    EXPECT_EQ(sub.value[2], "Submenu");
    // The same id is found once the submenu that directly holds it is asked, so a page must walk
    // down level by level.
    EXPECT_EQ(menu("get", {{"rid", sub.value[0]}, {"kind", "Submenu"}, {"id", "nested"}}).value[1],
              "nested");
}

TEST_F(MenuCommandsTest, TextsStatesAndDefaults) {
    // In a label a single ampersand marks the access key and is dropped, and a doubled one stands
    // for one literal ampersand. "&Save && Quit" thus reads back as "Save & Quit".
    const json plain = make("MenuItem", {{"text", "&Save && Quit"}});
    EXPECT_EQ(menu("text", {{"rid", plain[0]}, {"kind", "MenuItem"}}).value, "Save & Quit");
    // Changing the text goes through the same treatment as making the item: "E&xit" becomes
    // "Exit".
    ASSERT_TRUE(menu("set_text", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"text", "E&xit"}}).ok);
    EXPECT_EQ(menu("text", {{"rid", plain[0]}, {"kind", "MenuItem"}}).value, "Exit");

    // No enabled option was given, so this also pins the default: a new item can be chosen until
    // it is disabled.
    EXPECT_EQ(menu("is_enabled", {{"rid", plain[0]}, {"kind", "MenuItem"}}).value, true);
    ASSERT_TRUE(
        menu("set_enabled", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"enabled", false}}).ok);
    EXPECT_EQ(menu("is_enabled", {{"rid", plain[0]}, {"kind", "MenuItem"}}).value, false);

    const json check = make("Check", {{"text", "Check"}});
    // An item made without a checked option starts unchecked. The two checked commands are sent
    // without a kind, unlike the text and enabled ones.
    EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, false);
    ASSERT_TRUE(menu("set_checked", {{"rid", check[0]}, {"checked", true}}).ok);
    EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, true);

    // Predefined items take their role's text, with the application's name where it has one.
    const struct {
        // A role without details is a plain string under "item"; About carries its details in an
        // object keyed by the role's name.
        json options;
        // The text as answered, without access-key marks. The About case gives the name "Other"
        // but still expects the application's own name, a given text wins over the role's ("&Shut"
        // reads "Shut"), and a separator has an empty text.
        std::string text;
    } predefined[] = {
        {{{"item", "Copy"}}, "Copy"},
        {{{"item", "SelectAll"}}, "Select All"},
        {{{"item", "Quit"}}, "Quit VELTA"},
        {{{"item", {{"About", {{"name", "Other"}}}}}}, "About VELTA"},
        {{{"item", "CloseWindow"}, {"text", "&Shut"}}, "Shut"},
        {{{"item", "Separator"}}, ""},
    };
    for (const auto& c : predefined) {
        const json ref = make("Predefined", c.options);
        EXPECT_EQ(menu("text", {{"rid", ref[0]}, {"kind", "Predefined"}}).value, c.text)
            << c.options;
    }
    // An item made without an id gets the next number of one counter; a given id is kept.
    const json first = make("MenuItem");
    // Nothing may be made between these two items, since any other item without an id could take a
    // number from the counter and break the difference of one.
    const json second = make("MenuItem");
    // Ids are text even when they are generated, so both are parsed before they are compared. Only
    // the step between them is checked, because the first number depends on what was made before,
    // including the standard menu.
    EXPECT_EQ(std::stoull(second[1].get<std::string>()),
              std::stoull(first[1].get<std::string>()) + 1);
    EXPECT_EQ(make("Check", {{"id", "mine"}})[1], "mine");
}

TEST_F(MenuCommandsTest, IconsAreNativeNamesOrPixels) {
    // Every native image name is an icon.
    const json icon = make("Icon", {{"text", "Icon"}});
    // One item takes all the names in turn, each call replacing the icon set by the call before.
    // The name is put in the failure message because the line alone would not tell which one was
    // refused.
    for (const std::string name : {"Add",
                                   "Advanced",
                                   "Bluetooth",
                                   "Bookmarks",
                                   "Caution",
                                   "ColorPanel",
                                   "ColumnView",
                                   "Computer",
                                   "EnterFullScreen",
                                   "Everyone",
                                   "ExitFullScreen",
                                   "FlowView",
                                   "Folder",
                                   "FolderBurnable",
                                   "FolderSmart",
                                   "FollowLinkFreestanding",
                                   "FontPanel",
                                   "GoLeft",
                                   "GoRight",
                                   "Home",
                                   "IChatTheater",
                                   "IconView",
                                   "Info",
                                   "InvalidDataFreestanding",
                                   "LeftFacingTriangle",
                                   "ListView",
                                   "LockLocked",
                                   "LockUnlocked",
                                   "MenuMixedState",
                                   "MenuOnState",
                                   "MobileMe",
                                   "MultipleDocuments",
                                   "Network",
                                   "Path",
                                   "PreferencesGeneral",
                                   "QuickLook",
                                   "RefreshFreestanding",
                                   "Refresh",
                                   "Remove",
                                   "RevealFreestanding",
                                   "RightFacingTriangle",
                                   "Share",
                                   "Slideshow",
                                   "SmartBadge",
                                   "StatusAvailable",
                                   "StatusNone",
                                   "StatusPartiallyAvailable",
                                   "StatusUnavailable",
                                   "StopProgressFreestanding",
                                   "StopProgress",
                                   "TrashEmpty",
                                   "TrashFull",
                                   "User",
                                   "UserAccounts",
                                   "UserGroup",
                                   "UserGuest"}) {
        const Answer set = menu("set_icon", {{"rid", icon[0]}, {"kind", "Icon"}, {"icon", name}});
        EXPECT_TRUE(set.ok) << name << ": " << set.text;
    }
    // What the desktop is asked to draw.
    const Answer image =
        call("image", "new", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
    // The answer's value refers to the held image and is used below as an icon in place of a name.
    // The four bytes are one opaque red pixel.
    ASSERT_TRUE(image.ok);
    // Made without an icon option, to see what such an item shows. It is made on its own and not
    // inside the menu's options, so that its resource id is at hand for taking the icon away
    // later.
    const json no_icon = make("Icon", {{"id", "default"}, {"text", "Default"}});
    // Entries come in two forms: a pair of resource id and kind places an item that already
    // exists, and an options object makes a new one. The last entry shows that a submenu can have
    // an icon too.
    const json ref =
        make("Menu",
             {{"items",
               {{no_icon[0], "Icon"},
                {{"id", "trash"}, {"text", "Trash"}, {"icon", "TrashFull"}},
                {{"id", "lock"}, {"text", "Lock"}, {"icon", "LockLocked"}},
                {{"id", "held"}, {"text", "Held"}, {"icon", image.value}},
                {{"id", "sub"}, {"text", "Sub"}, {"icon", "Folder"}, {"items", json::array()}}}}});
    // The popup request is answered only when the menu closes, so it is sent without waiting.
    // Waiting for the answer here would hold up the test before it could dismiss the menu.
    const auto request = send("menu", "popup", {{"rid", ref[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    // The icons are copied in entry order, so the comparison below covers all five entries at
    // once, including their number.
    std::vector<std::optional<host::MenuIcon>> shown;
    for (const auto& entry : app.host.popup()->menu.entries) {
        shown.push_back(entry.icon);
    }
    // Builds the expected icon for the cases where a native name is turned into a theme icon name:
    // "TrashFull", for example, is drawn as "user-trash-full". Pixels go through unchanged, with
    // their size and no theme name.
    const auto named = [](std::string name) {
        return host::MenuIcon{.theme_name = std::move(name)};
    };
    EXPECT_EQ(
        shown,
        (std::vector<std::optional<host::MenuIcon>>{
            named("avatar-default"), named("user-trash-full"), named("changes-prevent"),
            host::MenuIcon{.width = 1, .height = 1, .rgba = {255, 0, 0, 255}}, named("folder")}));
    // Closing the menu is what lets the pending request finish, so this must come before waiting
    // for its answer.
    ASSERT_TRUE(app.host.dismiss_popup());
    EXPECT_TRUE(answer_of(request).ok);
    // Null takes the icon away.
    ASSERT_TRUE(menu("set_icon", {{"rid", no_icon[0]}, {"kind", "Icon"}, {"icon", nullptr}}).ok);
    // The menu itself was not touched, only the item through its own reference. Opening it again
    // shows that the menu holds that same item and not a copy made when it was built.
    const auto again = send("menu", "popup", {{"rid", ref[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    EXPECT_EQ(app.host.popup()->menu.entries[0].icon, std::nullopt);
    ASSERT_TRUE(app.host.dismiss_popup());
    EXPECT_TRUE(answer_of(again).ok);
}

// ---- Context menus, the application menu and menu events --------------------------------

TEST_F(MenuCommandsTest, ChoosingACheckItemInAContextMenuFlipsItThenSendsItsId) {
    // Made separately so that its state can be read back by resource id after each choice. It
    // starts checked, so the first choice must turn it off and the second on again.
    const json check = make("Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
    const json ref = make("Menu", {{"items",
                                    {{check[0], "Check"},
                                     {{"id", "plain"}, {"text", "Plain"}, {"handler", handler}},
                                     {{"item", "Copy"}}}}});
    // The page may have received scripts while starting up. Remembering how many there were limits
    // the later comparisons to those the choices cause.
    const auto before = main->evaluated().size();
    const auto request =
        send("menu", "popup",
             {{"rid", ref[0]}, {"kind", "Menu"}, {"at", {{"Physical", {{"x", 200}, {"y", 90}}}}}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    // Physical pixels at scale factor 2, from the content's top-left corner.
    EXPECT_EQ(app.host.popup()->window_label, "main");
    // The fixture's monitor has scale factor 2, so the physical position 200, 90 becomes the
    // logical 100, 45.
    EXPECT_EQ(app.host.popup()->at, (host::LogicalPoint{.x = 100, .y = 45}));
    // This refers into the open popup, which is gone once an item is chosen, so it may be used
    // only before the choice below.
    const auto& shown = app.host.popup()->menu.entries;
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].kind, host::MenuEntry::Kind::check);
    EXPECT_TRUE(shown[0].checked);
    EXPECT_FALSE(main->response(request).has_value()) << "answered before the menu closed";

    // The choice closes the menu, which lets the request be answered. The answer is null: the page
    // learns what was chosen from the handler's message alone.
    ASSERT_TRUE(app.host.choose_popup_item("wrap"));
    const Answer closed = answer_of(request);
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.text, "null");
    // Comparing the whole list shows that exactly one message was sent, not just that the right
    // one is among them.
    EXPECT_EQ(scripts_since(before), std::vector<std::string>{handler_message("wrap")});
    EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, false);
    EXPECT_FALSE(app.host.popup().has_value());

    // A logical position as given; the next message on the channel is the next index.
    const auto again =
        send("menu", "popup",
             {{"rid", ref[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 10.5}, {"y", 4}}}}}});
    // The first popup has closed, so a value here can only be the second one.
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    // A logical position is not divided by the scale factor, and its fraction is kept.
    EXPECT_EQ(app.host.popup()->at, (host::LogicalPoint{.x = 10.5, .y = 4}));
    // The menu is shown with the item's current state, so the flip made by the first choice is
    // visible the second time.
    EXPECT_FALSE(app.host.popup()->menu.entries[0].checked);
    ASSERT_TRUE(app.host.choose_popup_item("wrap"));
    EXPECT_TRUE(answer_of(again).ok);
    EXPECT_EQ(scripts_since(before),
              (std::vector<std::string>{handler_message("wrap"), handler_message("wrap", 1)}));
    EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, true);
}

// The two ways of closing a menu that must leave the page's handler silent, run on the same menu
// one after the other.
TEST_F(MenuCommandsTest, ContextMenuClosedWithoutChoiceOrWithAPredefinedItemSendsNothing) {
    const json ref =
        make("Menu",
             {{"items",
               {{{"id", "plain"}, {"text", "Plain"}, {"handler", handler}}, {{"item", "Copy"}}}}});
    const auto before = main->evaluated().size();
    // The desktop's journal is measured in the same way as the scripts, so the start-up entries do
    // not count.
    const auto journal_before = app.host.journal().size();
    const auto request = send("menu", "popup", {{"rid", ref[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    // The request gave no position, and that reaches the desktop as an absent one, not as 0, 0.
    EXPECT_EQ(app.host.popup()->at, std::nullopt) << "at the pointer";
    ASSERT_TRUE(app.host.dismiss_popup());
    EXPECT_EQ(answer_of(request).text, "null");

    // The Copy entry was given no id, so its generated one is read from the menu. In `[1][1]` the
    // first index picks the second entry and the second its item id.
    const auto copy_id = [&] {
        const Answer copy = menu("items", {{"rid", ref[0]}, {"kind", "Menu"}});
        return copy.value[1][1].get<std::string>();
    }();
    const auto second = send("menu", "popup", {{"rid", ref[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    ASSERT_TRUE(app.host.choose_popup_item(copy_id));
    // Choosing the predefined item gives the same null as dismissing the menu, so the answer does
    // not tell the two apart.
    EXPECT_EQ(answer_of(second).text, "null");
    EXPECT_TRUE(scripts_since(before).empty());
    // The desktop itself carries out a predefined item: the journal ends with the copy, while no
    // script reached the page. The full comparison also rules out any further desktop action.
    const auto& journal = app.host.journal();
    EXPECT_EQ(std::vector<std::string>(
                  journal.begin() + static_cast<std::ptrdiff_t>(journal_before), journal.end()),
              (std::vector<std::string>{"main: popup at pointer", "main: popup at pointer",
                                        "main: editing copy"}));
}

TEST_F(MenuCommandsTest, SetAsAppMenuReplacesTheBarAndRegistersTheWindowMenu) {
    // Read before the replacement, because afterwards the installed menu is the page's own.
    const std::string standard_id = app.shell.app_menu().installed()->id;
    // The accelerator is deliberately untidy, with outer and inner spaces and mixed case. It must
    // still be read as Control and Shift with the key "k", as checked on the bar below.
    const json tile = {{"id", "tile"},
                       {"text", "Tile"},
                       {"checked", false},
                       {"handler", handler},
                       {"accelerator", " cmdorctrl + Shift + k "}};
    // The reserved id, not the text, is what registers a submenu as the Window menu on
    // installation. The Help submenu below is recognised in the same way.
    const json window_sub = {{"id", host::window_menu_id},
                             {"text", "&Window"},
                             {"items", {tile, {{"item", "Minimize"}}}}};
    const json help_sub = {{"id", host::help_menu_id}, {"text", "Help"}, {"items", json::array()}};
    const json ref = make("Menu", {{"items", {window_sub, help_sub}}});
    const Answer replaced = menu("set_as_app_menu", {{"rid", ref[0]}});
    ASSERT_TRUE(replaced.ok) << replaced.text;
    // The standard menu it replaced, now held for the page.
    EXPECT_EQ(replaced.value[1], standard_id);
    // Asking for the entries through the answered reference shows that the replaced menu is still
    // alive and intact, with its six submenus.
    EXPECT_EQ(entries(replaced.value).size(), 6U);

    // Used only for the checks made before anything is chosen. Later checks ask the host for the
    // bar again, so that they see its state after each change.
    const auto& bar = *app.host.menu_bar();
    ASSERT_EQ(bar.entries.size(), 2U);
    EXPECT_EQ(bar.entries[0].text, "Window");
    EXPECT_EQ(bar.entries[0].entries[0].accelerator,
              (host::KeyChord{host::key_modifier::control | host::key_modifier::shift, "k"}));
    // Installing the menu set both registrations, with no separate call for either.
    ASSERT_NE(family().window_menu(), nullptr);
    EXPECT_EQ(family().window_menu()->id, host::window_menu_id);
    EXPECT_EQ(family().window_menu()->entries.size(), 2U);
    ASSERT_NE(family().help_menu(), nullptr);
    EXPECT_EQ(family().help_menu()->id, host::help_menu_id);

    // Chosen from the bar: flipped everywhere it is shown, then sent.
    const auto before = main->evaluated().size();
    // Unlike a popup, a choice from the bar has no pending request to wait for. Running the loop
    // until it is idle gives the message and the new checked state time to arrive.
    ASSERT_TRUE(app.host.choose_menu_item("tile"));
    app.host.run_until_idle();
    EXPECT_EQ(scripts_since(before), std::vector<std::string>{handler_message("tile")});
    EXPECT_TRUE(app.host.menu_bar()->entries[0].entries[0].checked);

    // Its shortcut, when the page does not take the key, chooses it too.
    EXPECT_TRUE(
        main->key_not_taken_by_page(host::key_modifier::control | host::key_modifier::shift, "K"));
    app.host.run_until_idle();
    EXPECT_EQ(scripts_since(before),
              (std::vector<std::string>{handler_message("tile"), handler_message("tile", 1)}));
    // Pressing the shortcut is a full choice: it flips the item back, from checked to unchecked,
    // and sends the next message.
    EXPECT_FALSE(app.host.menu_bar()->entries[0].entries[0].checked);
    // The standard menu's shortcuts are gone with it.
    EXPECT_FALSE(main->key_not_taken_by_page(host::key_modifier::control, "q"));

    // A change to an item of the installed menu reaches the bar.
    const Answer window_menu =
        menu("get", {{"rid", ref[0]}, {"kind", "Menu"}, {"id", host::window_menu_id}});
    // Two lookups are needed because each one sees direct entries only: first the Window submenu
    // in the menu, then the item in that submenu.
    const Answer tile_ref =
        menu("get", {{"rid", window_menu.value[0]}, {"kind", "Submenu"}, {"id", "tile"}});
    // Only the item is changed and the menu is not installed again, so the new text can reach the
    // bar only through the item the two share.
    ASSERT_TRUE(
        menu("set_text", {{"rid", tile_ref.value[0]}, {"kind", "Check"}, {"text", "Tiled"}}).ok);
    EXPECT_EQ(app.host.menu_bar()->entries[0].entries[0].text, "Tiled");

    // Installing again answers the page's menu.
    const json next = make("Menu");
    const Answer second = menu("set_as_app_menu", {{"rid", next[0]}});
    EXPECT_EQ(second.value[1], ref[1]);
    // An installed menu without entries still counts as a menu bar, one that is present and empty.
    EXPECT_TRUE(app.host.menu_bar()->entries.empty());
}

// The first checks run before the page has made any menu call, so the registrations can only come
// from start-up.
TEST_F(MenuCommandsTest, TheStandardMenuRegistersItsWindowAndHelpMenusAtStartUp) {
    ASSERT_NE(family().window_menu(), nullptr);
    EXPECT_EQ(family().window_menu()->id, host::window_menu_id);
    EXPECT_EQ(family().window_menu()->text, "Window");
    EXPECT_EQ(family().window_menu()->entries.size(), 4U);
    ASSERT_NE(family().help_menu(), nullptr);
    EXPECT_EQ(family().help_menu()->id, host::help_menu_id);
    EXPECT_TRUE(family().help_menu()->entries.empty());

    // The page's first install answers that same menu: its Window submenu is the one registered.
    // A page menu without a Window or Help submenu leaves the registrations as they are.
    const Answer replaced = menu("set_as_app_menu", {{"rid", make("Menu")[0]}});
    ASSERT_TRUE(replaced.ok) << replaced.text;
    const Answer window =
        menu("get", {{"rid", replaced.value[0]}, {"kind", "Menu"}, {"id", host::window_menu_id}});
    ASSERT_TRUE(window.ok) << window.text;
    // The entry is added through the reference the page received, and the count seen on the
    // family's side grows from 4 to 5. Both sides therefore share one submenu, even after the menu
    // has left the bar.
    ASSERT_TRUE(menu("append", {{"rid", window.value[0]},
                                {"kind", "Submenu"},
                                {"items", {{{"id", "added"}, {"text", "Added"}}}}})
                    .ok);
    EXPECT_EQ(family().window_menu()->entries.size(), 5U);
    EXPECT_EQ(family().window_menu()->entries.back()->id, "added");
    EXPECT_EQ(family().help_menu()->id, host::help_menu_id);
}

// A plain test without the fixture, because the shell must be built with the standard menu turned
// off, and the fixture's is built with it. It makes no bridge calls, so it installs no access
// check.
TEST(MenuFamilyWithoutStandardMenu, RegistersNothingAtStartUp) {
    ShellOnHeadless app(host::headless::default_config(), app::AppBuilder{.standard_menu = false},
                        app::builtin_families());
    app.start();
    const auto& family = dynamic_cast<commands::MenuFamily&>(*app.shell.families().find("menu"));
    EXPECT_EQ(family.window_menu(), nullptr);
    EXPECT_EQ(family.help_menu(), nullptr);
}

// A shortcut names the key, and Shift as a modifier: Shift with 1 types "!", but the item for
// Shift+1 is the one chosen. Each press sends the item's id once, and only that item's.
TEST_F(MenuCommandsTest, ShiftedShortcutsMatchTheKeyPressedNotTheSymbolItTypes) {
    // The id is also the text, and every item gets the same handler, so only the id in a message
    // tells which item sent it.
    const auto item = [&](std::string_view id, std::string_view accelerator) {
        return json{{"id", id}, {"text", id}, {"handler", handler}, {"accelerator", accelerator}};
    };
    const json ref = make(
        "Menu", {{"items",
                  {{{"text", "Keys"},
                    {"items",
                     {item("one", "CmdOrCtrl+Shift+1"), item("equal", "CmdOrCtrl+Shift+="),
                      item("slash", "CmdOrCtrl+Shift+/"), item("k", "CmdOrCtrl+Shift+K"),
                      item("bracket", "Ctrl+Shift+BracketLeft"), item("plain-one", "CmdOrCtrl+1"),
                      item("alt-seven", "Alt+Shift+7")}}}}}});
    // The menu must be installed before any key is pressed, since the presses are matched against
    // the installed menu's shortcuts.
    ASSERT_TRUE(menu("set_as_app_menu", {{"rid", ref[0]}}).ok);
    const std::uint32_t control = host::key_modifier::control;
    const std::uint32_t shift = host::key_modifier::shift;
    const std::uint32_t alt = host::key_modifier::alt;
    const struct {
        std::uint32_t modifiers;
        std::string typed;  // what the US keyboard types for the press
        std::string chosen; // empty: no item
    } cases[] = {
        {control | shift, "exclam", "one"},
        {control | shift, "plus", "equal"},
        {control | shift, "question", "slash"},
        {control | shift, "K", "k"},
        {control | shift, "braceleft", "bracket"},
        {alt | shift, "ampersand", "alt-seven"},
        {control, "1", "plain-one"},
        // Shift is still a modifier: without it, or with another key, nothing is chosen.
        {control, "equal", ""},
        {control, "k", ""},
        {control | shift, "at", ""},
        {shift, "exclam", ""},
    };
    for (const auto& c : cases) {
        const auto before = main->evaluated().size();
        // The result tells whether an item took the key, so a case without a chosen item must give
        // false. "exclam" with Control and Shift is the 1 key and finds "one", while the same key
        // with Shift alone finds nothing.
        EXPECT_EQ(main->press_key(c.modifiers, c.typed), !c.chosen.empty()) << c.typed;
        app.host.run_until_idle();
        // Message numbers count per item, although all the items share one handler: "slash" is
        // chosen after "one" and "equal", and its message still has index 0.
        const std::vector<std::string> sent =
            c.chosen.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{handler_message(c.chosen)};
        // Each item is chosen once in the table: its first message.
        EXPECT_EQ(scripts_since(before), sent) << c.typed;
    }
}

TEST_F(MenuCommandsTest, CreateDefaultAnswersTheStandardMenu) {
    // This only makes the menu and answers a reference to it; the menu becomes the bar through the
    // separate call at the end.
    const Answer made = menu("create_default", json::object());
    ASSERT_TRUE(made.ok) << made.text;
    std::vector<std::string> titles;
    for (const auto& [kind, id] : entries(made.value)) {
        EXPECT_EQ(kind, "Submenu");
        // Entries are listed with kinds and ids but no texts, so each submenu is looked up by its
        // id first and then asked for its text.
        const Answer sub = menu("get", {{"rid", made.value[0]}, {"kind", "Menu"}, {"id", id}});
        titles.push_back(menu("text", {{"rid", sub.value[0]}, {"kind", "Submenu"}}).value);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"VELTA", "File", "Edit", "View", "Window", "Help"}));
    EXPECT_TRUE(
        menu("get", {{"rid", made.value[0]}, {"kind", "Menu"}, {"id", host::window_menu_id}})
            .value.is_array());
    // Installed, it registers its own Window and Help menus.
    ASSERT_TRUE(menu("set_as_app_menu", {{"rid", made.value[0]}}).ok);
    ASSERT_NE(family().window_menu(), nullptr);
    // Four entries, as in the Window menu registered at start-up: the new menu is built with the
    // same content.
    EXPECT_EQ(family().window_menu()->entries.size(), 4U);
    EXPECT_EQ(app.host.menu_bar()->entries.size(), 6U);
}

TEST_F(MenuCommandsTest, WindowMenusAndSystemMenusAreRecorded) {
    const json first = make("Menu");
    const json second = make("Menu");
    // No window menu was set before, so there is no previous one to answer. No window is named
    // either, in which case the calling page's window is meant.
    EXPECT_EQ(menu("set_as_window_menu", {{"rid", first[0]}}).text, "null");
    const Answer previous = menu("set_as_window_menu", {{"rid", second[0]}, {"window", "main"}});
    ASSERT_TRUE(previous.ok);
    // Naming "main" answers the menu that was set without a name, which shows that both calls
    // addressed the same window.
    EXPECT_EQ(previous.value[1], first[1]);
    // An unknown window label is refused with a message, and no window is made for it.
    EXPECT_EQ(menu("set_as_window_menu", {{"rid", second[0]}, {"window", "gone"}}).value,
              "window not found");
    // Nothing changes on screen.
    EXPECT_EQ(app.host.menu_bar()->id, app.shell.app_menu().installed()->id);

    // These two commands register the given submenu directly: it needs no reserved id and does not
    // have to be in the installed menu. The same submenu may hold both roles.
    const json sub = make("Submenu", {{"text", "Mine"}});
    EXPECT_EQ(menu("set_as_windows_menu_for_nsapp", {{"rid", sub[0]}}).text, "null");
    EXPECT_EQ(sub[1], family().window_menu()->id);
    EXPECT_EQ(menu("set_as_help_menu_for_nsapp", {{"rid", sub[0]}}).text, "null");
    EXPECT_EQ(sub[1], family().help_menu()->id);
}

// The limit is tried in two ways: by wrapping a chain from the outside, and by placing a finished
// chain under a submenu that is already nested.
TEST_F(MenuCommandsTest, SubmenusNestOnlySoDeep) {
    // Each call puts the chain so far inside a new submenu.
    json inner = make("Submenu", {{"text", "0"}});
    std::string refusal;
    // `level` is the depth the chain would have after the call. One submenu exists already, so the
    // first wrap makes 2, and with a limit of 32 the wrap to 33 is the one that must fail.
    for (std::size_t level = 2; level <= commands::menu_nesting_limit + 1; ++level) {
        // Sent directly and not through `make`, which would report the expected refusal as a test
        // failure.
        const Answer wrapped = menu(
            "new",
            {{"kind", "Submenu"},
             {"options", {{"text", std::to_string(level)}, {"items", {{inner[0], "Submenu"}}}}},
             {"handler", handler}});
        // A refusal at any earlier level fails the check on `level`. If none came at all,
        // `refusal` would stay empty and the comparison after the loop would fail.
        if (!wrapped.ok) {
            refusal = wrapped.value;
            EXPECT_EQ(level, commands::menu_nesting_limit + 1);
            break;
        }
        // Updated only after a success, so when the loop ends `inner` is still the deepest chain
        // that was allowed, 32 levels.
        inner = wrapped.value;
    }
    EXPECT_EQ(refusal, "menu error: submenus may nest at most 32 levels deep");
    // Nor can the deepest chain go under a menu that is already inside another.
    const json outer = make("Menu", {{"items", {{{"text", "holder"}, {"items", json::array()}}}}});
    const Answer holder = menu("items", {{"rid", outer[0]}, {"kind", "Menu"}});
    // The holder is one level and the chain 32, which together make 33. Appending must therefore
    // count the levels above the target as well as those in the item.
    const Answer under = menu(
        "append",
        {{"rid", holder.value[0][0]}, {"kind", "Submenu"}, {"items", {{inner[0], "Submenu"}}}});
    EXPECT_EQ(under.value, "menu error: submenus may nest at most 32 levels deep");
}

} // namespace
