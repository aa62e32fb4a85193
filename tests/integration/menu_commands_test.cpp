// The menu family in the whole shell on the headless desktop: calls from the workspace page go
// through the real bridge and grant table; context menus and the menu bar are the simulated
// desktop's, chosen from by the test as the user.

#include "bridge/acl/access_control.hpp"
#include "bridge/protocol.hpp"
#include "commands/menu_family.hpp"
#include "shell_fixture.hpp"
#include "test_support/bridge_call.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace velta;
using host::headless::HeadlessWebview;
using nlohmann::json;
using test_support::Answer;
using test_support::ShellOnHeadless;

constexpr std::uint32_t handler_id = 77;
const std::string handler = "__CHANNEL__:77";

// One monitor at scale factor 2, so that physical and logical positions differ.
host::headless::HeadlessConfig scale_two() {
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
        auto access = bridge::acl::build_access_control(app.shell.context().settings);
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

// ---- Descriptions and kinds ---------------------------------------------------------------

TEST_F(MenuCommandsTest, ItemDescriptionsAreReadAsTheFirstFormThatFits) {
    const json existing = make("MenuItem", {{"id", "kept"}, {"text", "Kept"}});
    const json menu_ref = make("Menu");
    const struct {
        json description;
        std::string kind;
    } cases[] = {
        {{{"item", "Copy"}}, "Predefined"},
        {{{"item", "Copy"}, {"text", "Duplicate"}, {"checked", true}}, "Predefined"},
        {{{"item", {{"About", nullptr}}}}, "Predefined"},
        // The check form comes before the icon and submenu forms.
        {{{"text", "a"}, {"checked", true}, {"items", json::array()}}, "Check"},
        {{{"text", "a"}, {"checked", false}, {"icon", "Add"}}, "Check"},
        {{{"text", "a"}, {"icon", "Add"}, {"items", json::array()}}, "Icon"},
        {{{"text", "a"}, {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}}, "Icon"},
        {{{"text", "a"}, {"items", json::array({{{"text", "b"}}})}}, "Submenu"},
        {{{"text", "a"}}, "MenuItem"},
        {{{"text", "a"}, {"handler", handler}, {"accelerator", "Nonsense+"}}, "MenuItem"},
        // A member of the wrong type makes its form not fit; a later one may.
        {{{"text", "a"}, {"checked", "yes"}}, "MenuItem"},
        {{{"text", "a"}, {"items", json::array({5})}}, "MenuItem"},
        {{{"text", "a"}, {"icon", true}}, "MenuItem"},
        {{{"item", "Bogus"}, {"text", "a"}}, "MenuItem"},
        {json::array({existing[0], "MenuItem"}), "MenuItem"},
    };
    for (const auto& c : cases) {
        const json ref = make("Menu");
        const Answer appended =
            menu("append", {{"rid", ref[0]}, {"kind", "Menu"}, {"items", {c.description}}});
        ASSERT_TRUE(appended.ok) << c.description << ": " << appended.text;
        EXPECT_EQ(appended.value, nullptr);
        const auto got = entries(ref);
        ASSERT_EQ(got.size(), 1U) << c.description;
        EXPECT_EQ(got[0].first, c.kind) << c.description;
    }
    // The existing item is the one held, not a copy.
    const json ref = make("Menu");
    menu("append", {{"rid", ref[0]}, {"kind", "Menu"}, {"items", {{existing[0], "MenuItem"}}}});
    EXPECT_EQ(entries(ref),
              (std::vector<std::pair<std::string, std::string>>{{"MenuItem", "kept"}}));

    const std::string none =
        "invalid args `items` for command `append`: data did not match any of the item forms: an "
        "existing item [resource id, kind], a predefined item {item}, a check item {text, "
        "checked}, an icon item {text, icon}, a submenu {text, items} or a plain item {text}";
    for (const json& description : {json{{"checked", true}}, json(5), json("text"),
                                    json::array({1}), json::array({existing[0], "Bogus"}),
                                    json{{"text", 5}}, json{{"text", "a"}, {"enabled", "no"}}}) {
        const Answer refused =
            menu("append", {{"rid", menu_ref[0]}, {"kind", "Menu"}, {"items", {description}}});
        EXPECT_FALSE(refused.ok) << description;
        EXPECT_EQ(refused.value, none) << description;
    }
    // A refused call adds nothing, not even the items before the one that fits no form.
    const Answer partly =
        menu("append",
             {{"rid", menu_ref[0]}, {"kind", "Menu"}, {"items", {{{"text", "fine"}}, json(5)}}});
    EXPECT_FALSE(partly.ok);
    EXPECT_TRUE(entries(menu_ref).empty());
}

// Each form reads the members it lists and no others: a member that only another form lists is
// ignored, whatever its value, while a listed member of the wrong type still stops the form.
TEST_F(MenuCommandsTest, MembersAFormDoesNotListAreIgnored) {
    const json stray_items_and_icon = {{"items", 5}, {"icon", true}};
    const auto with = [](json description, const json& more) {
        description.update(more);
        return description;
    };
    const struct {
        json description;
        std::string kind;
        std::vector<std::pair<std::string, std::string>> nested; // of a submenu: kind, id
    } cases[] = {
        {{{"item", "Copy"},
          {"id", 5},
          {"enabled", "no"},
          {"accelerator", 5},
          {"handler", 5},
          {"items", 5}},
         "Predefined"},
        {with({{"text", "a"}, {"checked", true}}, stray_items_and_icon), "Check"},
        {{{"text", "a"}, {"icon", "Add"}, {"checked", "yes"}, {"items", 5}}, "Icon"},
        {{{"id", "sub"},
          {"text", "a"},
          {"items", json::array()},
          {"handler", 5},
          {"accelerator", 5},
          {"checked", "yes"}},
         "Submenu"},
        {{{"id", "outer"},
          {"text", "a"},
          {"items",
           {{{"id", "inner"}, {"text", "b"}, {"items", json::array()}, {"handler", 5}},
            {{"id", "leaf"}, {"text", "c"}, {"handler", handler}, {"items", 5}}}}},
         "Submenu",
         {{"Submenu", "inner"}, {"MenuItem", "leaf"}}},
        {with({{"text", "a"}, {"checked", "yes"}}, stray_items_and_icon), "MenuItem"},
    };
    for (const auto& c : cases) {
        const json ref = make("Menu");
        const Answer appended =
            menu("append", {{"rid", ref[0]}, {"kind", "Menu"}, {"items", {c.description}}});
        ASSERT_TRUE(appended.ok) << c.description << ": " << appended.text;
        const Answer items = menu("items", {{"rid", ref[0]}, {"kind", "Menu"}});
        ASSERT_EQ(items.value.size(), 1U) << c.description;
        EXPECT_EQ(items.value[0][2], c.kind) << c.description;
        if (!c.nested.empty()) {
            EXPECT_EQ(entries(items.value[0], "Submenu"), c.nested) << c.description;
        }
    }

    // `new` reads the options its kind lists (the channel is the call's `handler`).
    const struct {
        std::string kind;
        json options;
    } made[] = {
        {"Menu", {{"text", 5}, {"enabled", "no"}, {"accelerator", 5}, {"handler", 5}}},
        {"Submenu", {{"text", "S"}, {"handler", 5}, {"accelerator", 5}, {"checked", "yes"}}},
        {"MenuItem",
         with({{"text", "P"}, {"handler", 5}, {"checked", "yes"}}, stray_items_and_icon)},
        {"Check", with({{"text", "C"}, {"checked", true}, {"handler", 5}}, stray_items_and_icon)},
        {"Icon", {{"text", "I"}, {"handler", 5}, {"checked", "yes"}, {"items", 5}}},
        {"Predefined", {{"item", "Copy"}, {"id", 5}, {"enabled", "no"}, {"accelerator", 5}}},
    };
    for (const auto& c : made) {
        const Answer answer =
            menu("new", {{"kind", c.kind}, {"options", c.options}, {"handler", handler}});
        EXPECT_TRUE(answer.ok) << c.kind << " " << c.options << ": " << answer.text;
    }

    // A member the form lists is still read: of the wrong type, the form does not fit.
    const json menu_ref = make("Menu");
    for (const json& description :
         {json{{"text", "a"}, {"checked", true}, {"handler", 5}},
          json{{"text", "a"}, {"items", json::array()}, {"id", 5}},
          json{{"text", "a"}, {"items", json::array()}, {"enabled", "no"}},
          json{{"text", "a"}, {"icon", "Add"}, {"accelerator", 5}}}) {
        const Answer refused =
            menu("append", {{"rid", menu_ref[0]}, {"kind", "Menu"}, {"items", {description}}});
        EXPECT_FALSE(refused.ok) << description;
    }
    const Answer wrong_text =
        menu("new", {{"kind", "Submenu"}, {"options", {{"text", 5}}}, {"handler", handler}});
    EXPECT_EQ(wrong_text.value, "invalid args `options` for command `new`: `text`: invalid type: "
                                "number, expected a string");
    EXPECT_TRUE(entries(menu_ref).empty());
}

TEST_F(MenuCommandsTest, KindRulesAndFailureTexts) {
    const json menu_ref = make("Menu");
    const json sub = make("Submenu", {{"text", "Sub"}});
    const json plain = make("MenuItem", {{"text", "Plain"}});
    const json check = make("Check", {{"text", "Check"}});
    const json icon = make("Icon", {{"text", "Icon"}});
    const json copy = make("Predefined", {{"item", "Copy"}});
    const json other = make("MenuItem", {{"text", "Elsewhere"}});
    const auto invalid = [](const json& ref) {
        return "The resource id " + std::to_string(ref[0].get<std::uint32_t>()) + " is invalid.";
    };
    const auto rid = [](const json& ref, std::string_view kind) {
        return json{{"rid", ref[0]}, {"kind", kind}};
    };
    const auto with = [](json body, const json& more) {
        body.update(more);
        return body;
    };
    const std::string unexpected = "unexpected menu item kind";
    const struct {
        std::string command;
        json body;
        std::string failure;
    } cases[] = {
        // Commands on menus refuse other kinds before looking the id up.
        {"append", with(rid(plain, "MenuItem"), {{"items", json::array()}}), unexpected},
        {"items", rid(check, "Check"), unexpected},
        {"popup", rid(icon, "Icon"), unexpected},
        {"get", with(rid(copy, "Predefined"), {{"id", "x"}}), unexpected},
        // Commands on items refuse the kinds they do not take.
        {"text", rid(menu_ref, "Menu"), unexpected},
        {"is_enabled", rid(copy, "Predefined"), unexpected},
        {"set_accelerator", with(rid(sub, "Submenu"), {{"accelerator", "K"}}), unexpected},
        {"set_icon", with(rid(plain, "MenuItem"), {{"icon", "Add"}}), unexpected},
        {"append", with(rid(menu_ref, "Menu"), {{"items", {{menu_ref[0], "Menu"}}}}), unexpected},
        // An id looked up as another kind, or naming nothing.
        {"text", rid(check, "MenuItem"), invalid(check)},
        {"items", rid(sub, "Menu"), invalid(sub)},
        {"is_checked", {{"rid", plain[0]}}, invalid(plain)},
        {"set_as_app_menu", {{"rid", sub[0]}}, invalid(sub)},
        {"set_as_window_menu", {{"rid", sub[0]}}, invalid(sub)},
        {"set_as_windows_menu_for_nsapp", {{"rid", menu_ref[0]}}, invalid(menu_ref)},
        {"set_as_help_menu_for_nsapp", {{"rid", plain[0]}}, invalid(plain)},
        {"remove", with(rid(menu_ref, "Menu"), {{"item", {icon[0], "Check"}}}), invalid(icon)},
        {"text", {{"rid", 1}, {"kind", "MenuItem"}}, "The resource id 1 is invalid."},
        // Removing what is not there, inserting past the end.
        {"remove", with(rid(menu_ref, "Menu"), {{"item", {other[0], "MenuItem"}}}),
         "menu error: This menu item is not a child of this `Menu` or `Submenu`"},
        {"insert", with(rid(menu_ref, "Menu"), {{"items", json::array()}, {"position", 1}}),
         "menu error: position 1 is past the end of the menu, which has 0 entries"},
        // A menu inside itself.
        {"append", with(rid(sub, "Submenu"), {{"items", {{sub[0], "Submenu"}}}}),
         "menu error: a submenu cannot be an entry of itself"},
        // Malformed arguments.
        {"text",
         {{"kind", "MenuItem"}},
         "invalid args `rid` for command `text`: command text missing required key rid"},
        {"items",
         {{"rid", menu_ref[0]}, {"kind", "Bogus"}},
         "invalid args `kind` for command `items`: unknown variant `Bogus`, expected one of "
         "`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`"},
        {"new",
         {{"kind", "Predefined"}, {"options", json::object()}, {"handler", handler}},
         "invalid args `options` for command `new`: a predefined item needs `item`"},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"text", 3}}}, {"handler", handler}},
         "invalid args `options` for command `new`: `text`: invalid type: number, expected a "
         "string"},
        {"new",
         {{"kind", "MenuItem"}},
         "invalid args `handler` for command `new`: command new missing required key handler"},
        {"popup", with(rid(menu_ref, "Menu"), {{"at", {{"Physical", {{"x", 1}}}}}}),
         "invalid args `at` for command `popup`: expected a position with `x` and `y`"},
        {"popup", with(rid(menu_ref, "Menu"), {{"at", {{"x", 1}, {"y", 2}}}}),
         "invalid args `at` for command `popup`: expected an object with exactly one key, "
         "`Physical` or `Logical`"},
        {"popup", with(rid(menu_ref, "Menu"), {{"window", "nowhere"}}), "window not found"},
        // Icons: neither a native name nor an image value.
        {"set_icon", with(rid(icon, "Icon"), {{"icon", true}}),
         "invalid args `icon` for command `set_icon`: data did not match any of the icon forms: "
         "a native image name or an image value"},
        {"set_icon", with(rid(icon, "Icon"), {{"icon", "NoSuchImage"}}),
         "expected RGBA image data, found a file path"},
        {"set_icon", with(rid(icon, "Icon"), {{"icon", {1, 2}}}),
         "expected RGBA image data, found raw bytes"},
        {"set_icon", with(rid(icon, "Icon"), {{"icon", 1}}), "The resource id 1 is invalid."},
        {"set_icon",
         with(rid(icon, "Icon"), {{"icon", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}}}),
         "image error: the RGBA data holds 3 bytes where 1 x 1 pixels need 4"},
    };
    for (const auto& c : cases) {
        const Answer answer = menu(c.command, c.body);
        EXPECT_FALSE(answer.ok) << c.command << " " << c.body;
        EXPECT_EQ(answer.value, c.failure) << c.command << " " << c.body;
    }
    // None of the refusals changed the menu.
    EXPECT_TRUE(entries(menu_ref).empty());
    EXPECT_TRUE(entries(sub, "Submenu").empty());
}

TEST_F(MenuCommandsTest, TrayCallsFindNoFamily) {
    for (const std::string command : {"new", "get_by_id", "set_menu", "set_tooltip"}) {
        const Answer answer = call("tray", command, json::object());
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value, "plugin tray not found") << command;
    }
}

TEST_F(MenuCommandsTest, EntriesGoWhereTheCommandsSay) {
    const json ref = make("Menu", {{"items", {{{"id", "old"}, {"text", "Old"}}}}});
    const auto text_item = [](const std::string& id) { return json{{"id", id}, {"text", id}}; };
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& [kind, id] : entries(ref)) {
            out.push_back(id);
        }
        return out;
    };
    using Ids = std::vector<std::string>;

    ASSERT_TRUE(
        menu("prepend",
             {{"rid", ref[0]}, {"kind", "Menu"}, {"items", {text_item("A"), text_item("B")}}})
            .ok);
    EXPECT_EQ(ids(), (Ids{"B", "A", "old"}));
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
    ASSERT_TRUE(removed.ok) << removed.text;
    EXPECT_EQ(removed.value[1], "D");
    EXPECT_EQ(removed.value[2], "MenuItem");
    EXPECT_EQ(menu("text", {{"rid", removed.value[0]}, {"kind", "MenuItem"}}).value, "D");
    EXPECT_EQ(ids(), (Ids{"C", "B", "A", "old", "E"}));
    const Answer past = menu("remove_at", {{"rid", ref[0]}, {"kind", "Menu"}, {"position", 5}});
    EXPECT_TRUE(past.ok);
    EXPECT_EQ(past.text, "null");
    EXPECT_EQ(ids(), (Ids{"C", "B", "A", "old", "E"}));

    // remove takes the item by reference.
    const Answer got = menu("get", {{"rid", ref[0]}, {"kind", "Menu"}, {"id", "A"}});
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
    EXPECT_EQ(menu("get", {{"rid", ref[0]}, {"kind", "Menu"}, {"id", "nested"}}).text, "null");
    const Answer sub = menu("get", {{"rid", ref[0]}, {"kind", "Menu"}, {"id", "sub"}});
    ASSERT_TRUE(sub.ok);
    EXPECT_EQ(sub.value[2], "Submenu");
    EXPECT_EQ(menu("get", {{"rid", sub.value[0]}, {"kind", "Submenu"}, {"id", "nested"}}).value[1],
              "nested");
}

TEST_F(MenuCommandsTest, TextsStatesAndDefaults) {
    const json plain = make("MenuItem", {{"text", "&Save && Quit"}});
    EXPECT_EQ(menu("text", {{"rid", plain[0]}, {"kind", "MenuItem"}}).value, "Save & Quit");
    ASSERT_TRUE(menu("set_text", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"text", "E&xit"}}).ok);
    EXPECT_EQ(menu("text", {{"rid", plain[0]}, {"kind", "MenuItem"}}).value, "Exit");

    EXPECT_EQ(menu("is_enabled", {{"rid", plain[0]}, {"kind", "MenuItem"}}).value, true);
    ASSERT_TRUE(
        menu("set_enabled", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"enabled", false}}).ok);
    EXPECT_EQ(menu("is_enabled", {{"rid", plain[0]}, {"kind", "MenuItem"}}).value, false);

    const json check = make("Check", {{"text", "Check"}});
    EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, false);
    ASSERT_TRUE(menu("set_checked", {{"rid", check[0]}, {"checked", true}}).ok);
    EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, true);

    // Predefined items take their role's text, with the application's name where it has one.
    const struct {
        json options;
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
    const json second = make("MenuItem");
    EXPECT_EQ(std::stoull(second[1].get<std::string>()),
              std::stoull(first[1].get<std::string>()) + 1);
    EXPECT_EQ(make("Check", {{"id", "mine"}})[1], "mine");
}

TEST_F(MenuCommandsTest, IconsAreNativeNamesOrPixels) {
    // Every native image name is an icon.
    const json icon = make("Icon", {{"text", "Icon"}});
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
    ASSERT_TRUE(image.ok);
    const json no_icon = make("Icon", {{"id", "default"}, {"text", "Default"}});
    const json ref =
        make("Menu",
             {{"items",
               {{no_icon[0], "Icon"},
                {{"id", "trash"}, {"text", "Trash"}, {"icon", "TrashFull"}},
                {{"id", "lock"}, {"text", "Lock"}, {"icon", "LockLocked"}},
                {{"id", "held"}, {"text", "Held"}, {"icon", image.value}},
                {{"id", "sub"}, {"text", "Sub"}, {"icon", "Folder"}, {"items", json::array()}}}}});
    const auto request = send("menu", "popup", {{"rid", ref[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    std::vector<std::optional<host::MenuIcon>> shown;
    for (const auto& entry : app.host.popup()->menu.entries) {
        shown.push_back(entry.icon);
    }
    const auto named = [](std::string name) {
        return host::MenuIcon{.theme_name = std::move(name)};
    };
    EXPECT_EQ(
        shown,
        (std::vector<std::optional<host::MenuIcon>>{
            named("avatar-default"), named("user-trash-full"), named("changes-prevent"),
            host::MenuIcon{.width = 1, .height = 1, .rgba = {255, 0, 0, 255}}, named("folder")}));
    ASSERT_TRUE(app.host.dismiss_popup());
    EXPECT_TRUE(answer_of(request).ok);
    // Null takes the icon away.
    ASSERT_TRUE(menu("set_icon", {{"rid", no_icon[0]}, {"kind", "Icon"}, {"icon", nullptr}}).ok);
    const auto again = send("menu", "popup", {{"rid", ref[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    EXPECT_EQ(app.host.popup()->menu.entries[0].icon, std::nullopt);
    ASSERT_TRUE(app.host.dismiss_popup());
    EXPECT_TRUE(answer_of(again).ok);
}

// ---- Context menus, the application menu and menu events --------------------------------

TEST_F(MenuCommandsTest, ChoosingACheckItemInAContextMenuFlipsItThenSendsItsId) {
    const json check = make("Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
    const json ref = make("Menu", {{"items",
                                    {{check[0], "Check"},
                                     {{"id", "plain"}, {"text", "Plain"}, {"handler", handler}},
                                     {{"item", "Copy"}}}}});
    const auto before = main->evaluated().size();
    const auto request =
        send("menu", "popup",
             {{"rid", ref[0]}, {"kind", "Menu"}, {"at", {{"Physical", {{"x", 200}, {"y", 90}}}}}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    // Physical pixels at scale factor 2, from the content's top-left corner.
    EXPECT_EQ(app.host.popup()->window_label, "main");
    EXPECT_EQ(app.host.popup()->at, (host::LogicalPoint{.x = 100, .y = 45}));
    const auto& shown = app.host.popup()->menu.entries;
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].kind, host::MenuEntry::Kind::check);
    EXPECT_TRUE(shown[0].checked);
    EXPECT_FALSE(main->response(request).has_value()) << "answered before the menu closed";

    ASSERT_TRUE(app.host.choose_popup_item("wrap"));
    const Answer closed = answer_of(request);
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.text, "null");
    EXPECT_EQ(scripts_since(before), std::vector<std::string>{handler_message("wrap")});
    EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, false);
    EXPECT_FALSE(app.host.popup().has_value());

    // A logical position as given; the next message on the channel is the next index.
    const auto again =
        send("menu", "popup",
             {{"rid", ref[0]}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 10.5}, {"y", 4}}}}}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    EXPECT_EQ(app.host.popup()->at, (host::LogicalPoint{.x = 10.5, .y = 4}));
    EXPECT_FALSE(app.host.popup()->menu.entries[0].checked);
    ASSERT_TRUE(app.host.choose_popup_item("wrap"));
    EXPECT_TRUE(answer_of(again).ok);
    EXPECT_EQ(scripts_since(before),
              (std::vector<std::string>{handler_message("wrap"), handler_message("wrap", 1)}));
    EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).value, true);
}

TEST_F(MenuCommandsTest, ContextMenuClosedWithoutChoiceOrWithAPredefinedItemSendsNothing) {
    const json ref =
        make("Menu",
             {{"items",
               {{{"id", "plain"}, {"text", "Plain"}, {"handler", handler}}, {{"item", "Copy"}}}}});
    const auto before = main->evaluated().size();
    const auto journal_before = app.host.journal().size();
    const auto request = send("menu", "popup", {{"rid", ref[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    EXPECT_EQ(app.host.popup()->at, std::nullopt) << "at the pointer";
    ASSERT_TRUE(app.host.dismiss_popup());
    EXPECT_EQ(answer_of(request).text, "null");

    const auto copy_id = [&] {
        const Answer copy = menu("items", {{"rid", ref[0]}, {"kind", "Menu"}});
        return copy.value[1][1].get<std::string>();
    }();
    const auto second = send("menu", "popup", {{"rid", ref[0]}, {"kind", "Menu"}});
    ASSERT_TRUE(run_until([&] { return app.host.popup().has_value(); }));
    ASSERT_TRUE(app.host.choose_popup_item(copy_id));
    EXPECT_EQ(answer_of(second).text, "null");
    EXPECT_TRUE(scripts_since(before).empty());
    const auto& journal = app.host.journal();
    EXPECT_EQ(std::vector<std::string>(
                  journal.begin() + static_cast<std::ptrdiff_t>(journal_before), journal.end()),
              (std::vector<std::string>{"main: popup at pointer", "main: popup at pointer",
                                        "main: editing copy"}));
}

TEST_F(MenuCommandsTest, SetAsAppMenuReplacesTheBarAndRegistersTheWindowMenu) {
    const std::string standard_id = app.shell.app_menu().installed()->id;
    const json tile = {{"id", "tile"},
                       {"text", "Tile"},
                       {"checked", false},
                       {"handler", handler},
                       {"accelerator", " cmdorctrl + Shift + k "}};
    const json window_sub = {{"id", host::window_menu_id},
                             {"text", "&Window"},
                             {"items", {tile, {{"item", "Minimize"}}}}};
    const json help_sub = {{"id", host::help_menu_id}, {"text", "Help"}, {"items", json::array()}};
    const json ref = make("Menu", {{"items", {window_sub, help_sub}}});
    const Answer replaced = menu("set_as_app_menu", {{"rid", ref[0]}});
    ASSERT_TRUE(replaced.ok) << replaced.text;
    // The standard menu it replaced, now held for the page.
    EXPECT_EQ(replaced.value[1], standard_id);
    EXPECT_EQ(entries(replaced.value).size(), 6U);

    const auto& bar = *app.host.menu_bar();
    ASSERT_EQ(bar.entries.size(), 2U);
    EXPECT_EQ(bar.entries[0].text, "Window");
    EXPECT_EQ(bar.entries[0].entries[0].accelerator,
              (host::KeyChord{host::key_modifier::control | host::key_modifier::shift, "k"}));
    ASSERT_NE(family().window_menu(), nullptr);
    EXPECT_EQ(family().window_menu()->id, host::window_menu_id);
    EXPECT_EQ(family().window_menu()->entries.size(), 2U);
    ASSERT_NE(family().help_menu(), nullptr);
    EXPECT_EQ(family().help_menu()->id, host::help_menu_id);

    // Chosen from the bar: flipped everywhere it is shown, then sent.
    const auto before = main->evaluated().size();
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
    EXPECT_FALSE(app.host.menu_bar()->entries[0].entries[0].checked);
    // The standard menu's shortcuts are gone with it.
    EXPECT_FALSE(main->key_not_taken_by_page(host::key_modifier::control, "q"));

    // A change to an item of the installed menu reaches the bar.
    const Answer window_menu =
        menu("get", {{"rid", ref[0]}, {"kind", "Menu"}, {"id", host::window_menu_id}});
    const Answer tile_ref =
        menu("get", {{"rid", window_menu.value[0]}, {"kind", "Submenu"}, {"id", "tile"}});
    ASSERT_TRUE(
        menu("set_text", {{"rid", tile_ref.value[0]}, {"kind", "Check"}, {"text", "Tiled"}}).ok);
    EXPECT_EQ(app.host.menu_bar()->entries[0].entries[0].text, "Tiled");

    // Installing again answers the page's menu.
    const json next = make("Menu");
    const Answer second = menu("set_as_app_menu", {{"rid", next[0]}});
    EXPECT_EQ(second.value[1], ref[1]);
    EXPECT_TRUE(app.host.menu_bar()->entries.empty());
}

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
    ASSERT_TRUE(menu("append", {{"rid", window.value[0]},
                                {"kind", "Submenu"},
                                {"items", {{{"id", "added"}, {"text", "Added"}}}}})
                    .ok);
    EXPECT_EQ(family().window_menu()->entries.size(), 5U);
    EXPECT_EQ(family().window_menu()->entries.back()->id, "added");
    EXPECT_EQ(family().help_menu()->id, host::help_menu_id);
}

TEST(MenuFamilyWithoutStandardMenu, RegistersNothingAtStartUp) {
    test_support::ShellOnHeadless app(host::headless::default_config(),
                                      app::AppBuilder{.standard_menu = false},
                                      app::builtin_families());
    app.start();
    const auto& family = dynamic_cast<commands::MenuFamily&>(*app.shell.families().find("menu"));
    EXPECT_EQ(family.window_menu(), nullptr);
    EXPECT_EQ(family.help_menu(), nullptr);
}

// A shortcut names the key, and Shift as a modifier: Shift with 1 types "!", but the item for
// Shift+1 is the one chosen. Each press sends the item's id once, and only that item's.
TEST_F(MenuCommandsTest, ShiftedShortcutsMatchTheKeyPressedNotTheSymbolItTypes) {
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
        EXPECT_EQ(main->press_key(c.modifiers, c.typed), !c.chosen.empty()) << c.typed;
        app.host.run_until_idle();
        const std::vector<std::string> sent =
            c.chosen.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{handler_message(c.chosen)};
        // Each item is chosen once in the table: its first message.
        EXPECT_EQ(scripts_since(before), sent) << c.typed;
    }
}

TEST_F(MenuCommandsTest, CreateDefaultAnswersTheStandardMenu) {
    const Answer made = menu("create_default", json::object());
    ASSERT_TRUE(made.ok) << made.text;
    std::vector<std::string> titles;
    for (const auto& [kind, id] : entries(made.value)) {
        EXPECT_EQ(kind, "Submenu");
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
    EXPECT_EQ(family().window_menu()->entries.size(), 4U);
    EXPECT_EQ(app.host.menu_bar()->entries.size(), 6U);
}

TEST_F(MenuCommandsTest, WindowMenusAndSystemMenusAreRecorded) {
    const json first = make("Menu");
    const json second = make("Menu");
    EXPECT_EQ(menu("set_as_window_menu", {{"rid", first[0]}}).text, "null");
    const Answer previous = menu("set_as_window_menu", {{"rid", second[0]}, {"window", "main"}});
    ASSERT_TRUE(previous.ok);
    EXPECT_EQ(previous.value[1], first[1]);
    EXPECT_EQ(menu("set_as_window_menu", {{"rid", second[0]}, {"window", "gone"}}).value,
              "window not found");
    // Nothing changes on screen.
    EXPECT_EQ(app.host.menu_bar()->id, app.shell.app_menu().installed()->id);

    const json sub = make("Submenu", {{"text", "Mine"}});
    EXPECT_EQ(menu("set_as_windows_menu_for_nsapp", {{"rid", sub[0]}}).text, "null");
    EXPECT_EQ(family().window_menu()->id, sub[1]);
    EXPECT_EQ(menu("set_as_help_menu_for_nsapp", {{"rid", sub[0]}}).text, "null");
    EXPECT_EQ(family().help_menu()->id, sub[1]);
}

TEST_F(MenuCommandsTest, SubmenusNestOnlySoDeep) {
    // Each call puts the chain so far inside a new submenu.
    json inner = make("Submenu", {{"text", "0"}});
    std::string refusal;
    for (std::size_t level = 2; level <= commands::menu_nesting_limit + 1; ++level) {
        const Answer wrapped = menu(
            "new",
            {{"kind", "Submenu"},
             {"options", {{"text", std::to_string(level)}, {"items", {{inner[0], "Submenu"}}}}},
             {"handler", handler}});
        if (!wrapped.ok) {
            refusal = wrapped.value;
            EXPECT_EQ(level, commands::menu_nesting_limit + 1);
            break;
        }
        inner = wrapped.value;
    }
    EXPECT_EQ(refusal, "menu error: submenus may nest at most 32 levels deep");
    // Nor can the deepest chain go under a menu that is already inside another.
    const json outer = make("Menu", {{"items", {{{"text", "holder"}, {"items", json::array()}}}}});
    const Answer holder = menu("items", {{"rid", outer[0]}, {"kind", "Menu"}});
    const Answer under = menu(
        "append",
        {{"rid", holder.value[0][0]}, {"kind", "Submenu"}, {"items", {{inner[0], "Submenu"}}}});
    EXPECT_EQ(under.value, "menu error: submenus may nest at most 32 levels deep");
}

} // namespace
