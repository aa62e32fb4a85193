/*
 * Checks the host's menu model as plain data, with no desktop behind it. The tree from
 * velta_menu() is flattened into text by describe(), walked for ids and flags, or searched by key
 * chord, while the smaller functions for ids, texts and version lines get tables of inputs and
 * expected results. Numbered menu ids come from one counter shared by the whole process, so the id
 * test draws a number first and measures distances from it. No test leaves state behind that
 * another needs, apart from that counter moving on.
 */
#include "host/menu.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using velta::host::KeyChord;
using velta::host::Menu;
using velta::host::MenuEntry;
using velta::host::MenuRole;
namespace key_modifier = velta::host::key_modifier;

Menu velta_menu() {
    return velta::host::standard_menu({.app_name = "VELTA", .version = "0.1.0"});
}

// One line per entry: "<text>" for items, "[<text>]" for submenus, "---" for separators, with
// the shortcut as the role table gives it and nesting by indentation.
void describe(const std::vector<MenuEntry>& entries, int depth, std::vector<std::string>& out) {
    // Depth first and in entry order, so a submenu's title line comes directly before the lines of
    // its own entries.
    for (const auto& entry : entries) {
        // Two spaces per level: depth 0 has no indent, depth 1 gives the two spaces before "About
        // VELTA".
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        if (entry.kind == MenuEntry::Kind::submenu) {
            out.push_back(line + "[" + entry.text + "]");
            describe(entry.entries, depth + 1, out);
            continue;
        }
        // An entry without a role passes this comparison as unequal, since an empty optional never
        // equals a value.
        if (entry.role == MenuRole::separator) {
            out.push_back(line + "---");
            continue;
        }
        line += entry.text;
        // The role is dereferenced without a check, so this helper suits only menus whose items
        // all have a predefined role.
        if (auto shortcut = velta::host::role_shortcut(*entry.role)) {
            // Modifiers are written in the fixed order Ctrl, Opt, Shift, Cmd, so Redo reads
            // "Shift+Cmd+z". Starting with a std::string makes the chain of + operators join
            // strings and not add pointers.
            line += std::string(" ") + (shortcut->control ? "Ctrl+" : "") +
                    (shortcut->option ? "Opt+" : "") + (shortcut->shift ? "Shift+" : "") +
                    (shortcut->command ? "Cmd+" : "") + std::string(shortcut->key);
        }
        out.push_back(line);
    }
}

TEST(StandardMenu, ReadsAsTheApplicationMenuOfTheMac) {
    std::vector<std::string> lines;
    describe(velta_menu().entries, 0, lines);
    // The whole list is compared, so an added, missing or moved entry fails. Close Window stands
    // in both File and Window, Zoom has no shortcut, and Help has no lines beneath it.
    const std::vector<std::string> expected = {"[VELTA]",
                                               "  About VELTA",
                                               "  ---",
                                               "  Services",
                                               "  ---",
                                               "  Hide VELTA Cmd+h",
                                               "  Hide Others Opt+Cmd+h",
                                               "  ---",
                                               "  Quit VELTA Cmd+q",
                                               "[File]",
                                               "  Close Window Cmd+w",
                                               "[Edit]",
                                               "  Undo Cmd+z",
                                               "  Redo Shift+Cmd+z",
                                               "  ---",
                                               "  Cut Cmd+x",
                                               "  Copy Cmd+c",
                                               "  Paste Cmd+v",
                                               "  Select All Cmd+a",
                                               "[View]",
                                               "  Toggle Full Screen Ctrl+Cmd+f",
                                               "[Window]",
                                               "  Minimize Cmd+m",
                                               "  Zoom",
                                               "  ---",
                                               "  Close Window Cmd+w",
                                               "[Help]"};
    EXPECT_EQ(lines, expected);
}

TEST(StandardMenu, IdsEnabledFlagsAndAboutMetadata) {
    const Menu menu = velta::host::standard_menu({.app_name = "VELTA",
                                                  .version = "0.1.0",
                                                  .copyright = "(c) maker",
                                                  .publisher = "The maker"});
    // Asserted because the fixed indexes 4 and 5 below would run past the end of a shorter list.
    ASSERT_EQ(menu.entries.size(), 6U);
    EXPECT_EQ(menu.entries[4].id, "__skiff_window_menu__");
    EXPECT_EQ(menu.entries[5].id, "__skiff_help_menu__");
    EXPECT_TRUE(menu.entries[5].entries.empty());
    std::set<std::string> ids;
    std::size_t count = 0;
    // A lambda cannot name itself, so it is passed in as `self`. The return type is written out
    // because the recursive call comes before one could be deduced.
    auto visit = [&](const auto& self, const std::vector<MenuEntry>& entries) -> void {
        for (const auto& entry : entries) {
            EXPECT_TRUE(entry.enabled) << entry.text;
            ids.insert(entry.id);
            ++count;
            self(self, entry.entries);
        }
    };
    visit(visit, menu.entries);
    // The set drops repeats, so its size equals the count only if no two entries share an id.
    // Separators and submenus are counted too.
    EXPECT_EQ(ids.size(), count) << "every entry has its own id";
    const auto& about = menu.entries[0].entries[0];
    ASSERT_TRUE(about.about.has_value());
    EXPECT_EQ(about.about->name, "VELTA");
    EXPECT_EQ(about.about->version, "0.1.0");
    EXPECT_EQ(about.about->copyright, "(c) maker");
    // The single publisher string becomes a list of authors with one element.
    EXPECT_EQ(about.about->authors, std::vector<std::string>{"The maker"});
    EXPECT_FALSE(about.about->credits.has_value());

    // The temporary menu ends with this statement, so `about` is copied out of it and not bound by
    // pointer.
    const auto without = velta_menu().entries[0].entries[0].about;
    ASSERT_TRUE(without.has_value());
    EXPECT_FALSE(without->copyright.has_value());
    EXPECT_FALSE(without->authors.has_value());
}

TEST(MenuIds, OneCounterNumbersItemsAndTheMenusBehindSubmenus) {
    // With first = 10, the copy item gets 11, the submenu 13, and the last call below gives 15.
    const auto first = std::stoull(velta::host::next_menu_id());
    const auto item = velta::host::predefined_item(MenuRole::copy, "VELTA");
    EXPECT_EQ(std::stoull(item.id), first + 1);
    const auto sub = velta::host::submenu("Sub", {});
    EXPECT_EQ(std::stoull(sub.id), first + 3); // its native menu took first + 2
    // The given id replaces the numbered one, yet one number is still used up, which is why the
    // last check expects first + 5.
    const auto fixed = velta::host::submenu("Help", {}, velta::host::help_menu_id);
    EXPECT_EQ(fixed.id, "__skiff_help_menu__");
    EXPECT_EQ(std::stoull(velta::host::next_menu_id()), first + 5);
}

TEST(MenuTexts, MnemonicMarkers) {
    // A single & is dropped and the character after it kept, while && gives one literal &. Reading
    // goes from the left: "A&&&B" is && followed by &B, so "A&B" remains. The form "[~~]" also
    // gives a literal &.
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"&Copy", "Copy"},          {"Cu&t", "Cut"}, {"Salt && Pepper", "Salt & Pepper"},
        {"A&&&B", "A&B"},           {"&&&", "&"},    {"x[~~]y", "x&y"},
        {"no marker", "no marker"}, {"", ""},        {"&", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velta::host::strip_mnemonic(c.given), c.shown) << c.given;
    }
    // An empty name leaves no trailing space. In the second case the name's leading blank is kept
    // beside the joining space, and its trailing blank is dropped.
    EXPECT_EQ(velta::host::role_default_text(MenuRole::quit, ""), "Quit");
    EXPECT_EQ(velta::host::role_default_text(MenuRole::about, " VELTA "), "About  VELTA");
}

TEST(MenuShortcuts, LinuxChordsFindTheirItems) {
    const Menu menu = velta_menu();
    // What the role table lists under Cmd is found with Control here: Quit is Cmd+q there and
    // Ctrl+q in this table. With Shift held, "z" and "Z" find the same item. Full screen differs,
    // as plain F11 finds it and Ctrl+f does not.
    const struct {
        KeyChord chord;
        const char* text; // null: no item
    } cases[] = {
        {{key_modifier::control, "q"}, "Quit VELTA"},
        {{key_modifier::control, "w"}, "Close Window"},
        {{key_modifier::control | key_modifier::shift, "z"}, "Redo"},
        {{key_modifier::control | key_modifier::shift, "Z"}, "Redo"},
        {{key_modifier::control, "z"}, "Undo"},
        {{key_modifier::control, "c"}, "Copy"},
        {{0, "F11"}, "Toggle Full Screen"},
        {{key_modifier::control | (1U << 4U), "m"}, "Minimize"},     // Num Lock does not count
        {{key_modifier::control | key_modifier::alt, "h"}, nullptr}, // Hide Others: not here
        {{key_modifier::super, "q"}, nullptr},
        {{0, "q"}, nullptr},
        {{key_modifier::control, "f"}, nullptr},
    };
    for (const auto& c : cases) {
        const MenuEntry* found = velta::host::find_by_chord(menu, c.chord);
        if (c.text == nullptr) {
            EXPECT_EQ(found, nullptr) << c.chord.key;
        } else {
            ASSERT_NE(found, nullptr) << c.chord.key;
            EXPECT_EQ(found->text, c.text);
        }
    }
}

TEST(AboutPanel, VersionLineShowsTheShortVersionWithTheFullOneBesideIt) {
    struct Case {
        std::optional<std::string> short_version;
        std::optional<std::string> version;
        std::optional<std::string> line;
    };
    // Both versions are shown only when both are given and differ. Equal ones appear once, and
    // with neither the result is no line at all, which is not the same as an empty one.
    const Case cases[] = {
        {"2.4", "2.4.1", "2.4 (2.4.1)"},
        {"2.4", std::nullopt, "2.4"},
        {std::nullopt, "2.4.1", "2.4.1"},
        {"2.4.1", "2.4.1", "2.4.1"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        velta::host::AboutMetadata about;
        about.short_version = c.short_version;
        about.version = c.version;
        EXPECT_EQ(velta::host::about_version_line(about), c.line)
            << c.short_version.value_or("-") << " / " << c.version.value_or("-");
    }
}

} // namespace
