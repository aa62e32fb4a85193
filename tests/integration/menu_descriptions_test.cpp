// The menu family's item descriptions and kinds: which form a description is read as, which
// kinds each command takes, and the failure texts.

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

// ---- Descriptions and kinds ---------------------------------------------------------------

TEST_F(MenuCommandsTest, ItemDescriptionsAreReadAsTheFirstFormThatFits) {
    // The item gets the id `kept` so that it can be recognised after it is appended. `make`
    // returns a reference whose element 0 is the resource id, and the last case and the check
    // after the loop use that id to describe the item as [resource id, kind].
    const json existing = make("MenuItem", {{"id", "kept"}, {"text", "Kept"}});
    const json menu_ref = make("Menu");
    // Several rows carry members of more than one form at once, which is what fixes the order of
    // the forms. `checked` counts by being a boolean, not by being true: {text, checked: false,
    // icon} is still a check item. An empty `items` list is enough for a submenu, but {text, icon,
    // items} stops earlier, at the icon form.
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
        // A fresh menu for each case keeps earlier entries out, so exactly one entry must be found
        // and it is the one just appended.
        const json ref = make("Menu");
        // The braces around the description make a JSON array of one. nlohmann turns such a list
        // into an object when its elements are two-element arrays that begin with a string, so a
        // description of that shape could not be added to the table this way. The existing-item
        // row begins with a number and stays an array.
        const Answer appended =
            menu("append", {{"rid", ref[0]}, {"kind", "Menu"}, {"items", {c.description}}});
        // A failed assertion leaves the whole test, not just this case. That is needed here and
        // for the size below, because `got[0]` must not be read from an empty list.
        ASSERT_TRUE(appended.ok) << c.description << ": " << appended.text;
        EXPECT_EQ(appended.value, nullptr);
        const auto got = entries(ref);
        ASSERT_EQ(got.size(), 1U) << c.description;
        EXPECT_EQ(got[0].first, c.kind) << c.description;
    }
    // The existing item is the one held, not a copy.
    const json ref = make("Menu");
    // The last case above has already put this item into another menu, so the call also shows that
    // one item can be appended to two menus. The answer is not looked at, since a refusal would
    // leave the menu empty and fail the comparison below.
    menu("append", {{"rid", ref[0]}, {"kind", "Menu"}, {"items", {{existing[0], "MenuItem"}}}});
    EXPECT_EQ(entries(ref),
              (std::vector<std::pair<std::string, std::string>>{{"MenuItem", "kept"}}));

    // One text serves for every description that fits no form. It does not say which member was at
    // fault, and from the check form on it names the forms in the order the cases above show them
    // being tried.
    const std::string none =
        "invalid args `items` for command `append`: data did not match any of the item forms: an "
        "existing item [resource id, kind], a predefined item {item}, a check item {text, "
        "checked}, an icon item {text, icon}, a submenu {text, items} or a plain item {text}";
    // Each value misses the forms in its own way: no `text` beside `checked`, a bare number, a
    // bare string, a reference without a kind, a real id with an unknown kind, a `text` that is
    // not a string. The last has a good `text`, but `enabled` is a member the plain form reads, so
    // its wrong type stops even that form.
    for (const json& description : {json{{"checked", true}}, json(5), json("text"),
                                    json::array({1}), json::array({existing[0], "Bogus"}),
                                    json{{"text", 5}}, json{{"text", "a"}, {"enabled", "no"}}}) {
        // These refused calls share `menu_ref`, unlike the accepted ones above, so one look at the
        // end of the test shows whether any of them left an entry behind.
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
    // Reading the list item by item while appending would leave the `fine` entry here, so the
    // whole list has to be read before the menu is touched.
    EXPECT_TRUE(entries(menu_ref).empty());
}

// Each form reads the members it lists and no others: a member that only another form lists is
// ignored, whatever its value, while a listed member of the wrong type still stops the form.
TEST_F(MenuCommandsTest, MembersAFormDoesNotListAreIgnored) {
    // Both values have types that their own forms would reject. Adding them to a check or a plain
    // description therefore shows that those forms never look at `items` or `icon`.
    const json stray_items_and_icon = {{"items", 5}, {"icon", true}};
    // The description is taken by value, so merging leaves the caller's object alone. A key
    // present in both takes the value from `more`: {text, checked: true} becomes {text, checked:
    // true, items: 5, icon: true}.
    const auto with = [](json description, const json& more) {
        description.update(more);
        return description;
    };
    // A wrong type can matter to one form and not to the next. For {text, icon: "Add", checked:
    // "yes", items: 5}, the check form fails on `checked`, then the icon form reads `text` and
    // `icon`, ignores the other two and fits. The `leaf` entry likewise fails as a submenu because
    // `items` is 5, and then fits as a plain item.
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
        // The raw answer is kept here because the entry itself is needed twice: its element 2 is
        // the kind, and as a whole it serves as the reference for looking inside a submenu.
        const Answer items = menu("items", {{"rid", ref[0]}, {"kind", "Menu"}});
        ASSERT_EQ(items.value.size(), 1U) << c.description;
        EXPECT_EQ(items.value[0][2], c.kind) << c.description;
        // An empty `nested` means that the contents are not compared, which suits the kinds that
        // hold no entries.
        if (!c.nested.empty()) {
            // The comparison is ordered, so it also shows that a nested submenu is built in place:
            // `inner` comes before `leaf`, as in the description.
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
    // The first form to fit by its own members is stopped by the wrong type, and the plain form
    // cannot step in, because it reads `handler`, `id`, `enabled` and `accelerator` too. Otherwise
    // {text, checked: true, handler: 5} would quietly become a plain item.
    for (const json& description :
         {json{{"text", "a"}, {"checked", true}, {"handler", 5}},
          json{{"text", "a"}, {"items", json::array()}, {"id", 5}},
          json{{"text", "a"}, {"items", json::array()}, {"enabled", "no"}},
          json{{"text", "a"}, {"icon", "Add"}, {"accelerator", 5}}}) {
        const Answer refused =
            menu("append", {{"rid", menu_ref[0]}, {"kind", "Menu"}, {"items", {description}}});
        EXPECT_FALSE(refused.ok) << description;
    }
    // Since the kind is fixed, the failure can name the option and the type found, where `append`
    // can only list the forms.
    const Answer wrong_text =
        menu("new", {{"kind", "Submenu"}, {"options", {{"text", 5}}}, {"handler", handler}});
    EXPECT_EQ(wrong_text.value, "invalid args `options` for command `new`: `text`: invalid type: "
                                "number, expected a string");
    EXPECT_TRUE(entries(menu_ref).empty());
}

TEST_F(MenuCommandsTest, KindRulesAndFailureTexts) {
    // One resource of each kind is made so that the table can offer every command a real id under
    // a right or a wrong kind.
    const json menu_ref = make("Menu");
    const json sub = make("Submenu", {{"text", "Sub"}});
    const json plain = make("MenuItem", {{"text", "Plain"}});
    const json check = make("Check", {{"text", "Check"}});
    const json icon = make("Icon", {{"text", "Icon"}});
    const json copy = make("Predefined", {{"item", "Copy"}});
    // This item is held but never added to a menu. Removing it must therefore give the not-a-child
    // failure, which is different from the invalid id given for a reference that cannot be looked
    // up.
    const json other = make("MenuItem", {{"text", "Elsewhere"}});
    // Ids are known only at run time, so the expected text is built from the reference.
    const auto invalid = [](const json& ref) {
        return "The resource id " + std::to_string(ref[0].get<std::uint32_t>()) + " is invalid.";
    };
    // The kind is passed separately from the reference so that a case can mislabel a resource, as
    // in `rid(sub, "Menu")`, whose id exists but not as a menu.
    const auto rid = [](const json& ref, std::string_view kind) {
        return json{{"rid", ref[0]}, {"kind", kind}};
    };
    const auto with = [](json body, const json& more) {
        body.update(more);
        return body;
    };
    const std::string unexpected = "unexpected menu item kind";
    // Every call here must be refused, so the cases can share the resources in whatever order they
    // run. An insert at position 1 of an empty menu fails although it brings no items, so the
    // position is checked by itself. For `set_icon` the JSON type picks the reading: a string that
    // is no native name is a file path, an array is raw bytes, a number is a resource id. The
    // object's 3 bytes fall short of the 1 x 1 x 4 = 4 needed.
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
        // The whole text is compared, so a command that fails for another reason than the expected
        // one does not pass.
        EXPECT_EQ(answer.value, c.failure) << c.command << " " << c.body;
    }
    // None of the refusals changed the menu.
    EXPECT_TRUE(entries(menu_ref).empty());
    // The submenu was offered to itself above. An entry here would mean that it was linked in
    // before the check for a menu inside itself.
    EXPECT_TRUE(entries(sub, "Submenu").empty());
}

} // namespace
