#pragma once

// Menus as data: what the core builds and the host draws. Submenus and items with ids, texts,
// enabled flags, shortcuts and predefined roles; no toolkit types. Pure values: any thread may
// build or read one; installing one is a host call (main thread).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::host {

// Predefined items: each performs a standard action and tells the page nothing.
enum class MenuRole {
    separator,
    copy,
    cut,
    paste,
    select_all,
    undo,
    redo,
    minimize,
    maximize,
    fullscreen,
    hide,
    hide_others,
    show_all,
    close_window,
    quit,
    about,
    services,
    bring_all_to_front,
};

// A shortcut as the role table writes it, in the macOS modifier vocabulary.
struct RoleShortcut {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    std::string_view key; // lower case: "c", "z"
};

// An icon beside a menu item: a named icon of the desktop's icon theme, or RGBA pixels (rows top
// to bottom, 4 bytes a pixel, exactly width x height x 4 bytes).
struct MenuIcon {
    std::string theme_name; // set for a named icon; the pixels are then empty
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const MenuIcon&) const = default;
};

// The About panel's data; each field optional.
struct AboutMetadata {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> short_version;
    std::optional<std::vector<std::string>> authors;
    std::optional<std::string> comments;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> website;
    std::optional<std::string> website_label;
    std::optional<std::string> credits;
    std::optional<MenuIcon> icon;
    bool operator==(const AboutMetadata&) const = default;
};

// The version line of the About panel: the short version followed by the full version in
// parentheses ("2.4 (2.4.1)"), either alone when the other is absent or both are the same;
// nullopt when neither is given.
std::optional<std::string> about_version_line(const AboutMetadata& about);

// A key press as the desktop reports it: modifiers from key_modifier, and the key's name (for
// letters the lower-case letter; otherwise the X keysym name: "F11", "Escape", "comma",
// "KP_Add" and the like).
struct KeyChord {
    std::uint32_t modifiers = 0;
    std::string key;
    bool operator==(const KeyChord&) const = default;
};

// Modifier bits of a key press, the same on every host.
namespace key_modifier {
inline constexpr std::uint32_t shift = 1U << 0U;
inline constexpr std::uint32_t control = 1U << 2U;
inline constexpr std::uint32_t alt = 1U << 3U;
inline constexpr std::uint32_t super = 1U << 6U;
inline constexpr std::uint32_t all = shift | control | alt | super;
} // namespace key_modifier

struct MenuEntry {
    // Predefined items act on their own; the other item kinds are the page's: choosing one is
    // reported to whoever installed or showed the menu.
    enum class Kind { submenu, predefined, plain, check, icon };
    Kind kind = Kind::predefined;
    std::string id;
    // As shown: mnemonic markers already taken out. Empty for a separator.
    std::string text;
    bool enabled = true;
    bool checked = false;                // check items
    std::optional<KeyChord> accelerator; // the page's items
    std::optional<MenuIcon> icon;        // icon items and submenus
    std::optional<MenuRole> role;        // predefined items
    std::optional<AboutMetadata> about;  // the about item
    std::vector<MenuEntry> entries;      // submenus
    bool operator==(const MenuEntry&) const = default;
};

struct Menu {
    std::string id;
    std::vector<MenuEntry> entries;
    bool operator==(const Menu&) const = default;
};

// Fixed ids of the Window and Help submenus of the application menu.
inline constexpr std::string_view window_menu_id = "__skiff_window_menu__";
inline constexpr std::string_view help_menu_id = "__skiff_help_menu__";

// The next value of the process-wide id counter (starts at 1), in decimal. Any thread.
std::string next_menu_id();

// The text an entry shows: every "&&" becomes "&", every other "&" is dropped (a text that
// holds "[~~]" itself shows "&" there, as the placeholder the rule goes through).
std::string strip_mnemonic(std::string_view text);

// The role's default text, with its mnemonic markers; `app_name` fills Hide, Quit and About.
std::string role_default_text(MenuRole role, std::string_view app_name);
// The role's shortcut as the role table gives it (macOS), if any.
std::optional<RoleShortcut> role_shortcut(MenuRole role);
// The role's shortcut on the Linux desktop: Command is Control, Option is Alt, Toggle Full
// Screen is F11; roles that mean nothing there (Services, Hide Others, Show All) have none.
std::optional<KeyChord> linux_role_chord(MenuRole role);
// Whether the Linux desktop draws and performs the role.
bool role_drawn_on_linux(MenuRole role);

// A predefined item with the role's default text and a fresh id.
MenuEntry predefined_item(MenuRole role, std::string_view app_name);
// A submenu with a fresh id (or `id`); its native menu takes a number of the counter too.
MenuEntry submenu(std::string_view title, std::vector<MenuEntry> entries,
                  std::optional<std::string_view> id = std::nullopt);

// What the standard application menu needs to know of the package.
struct StandardMenuInputs {
    std::string app_name;
    std::string version;
    std::optional<std::string> copyright;
    std::optional<std::string> publisher;
};

// The standard application menu: the application submenu, File, Edit, View, Window, Help.
Menu standard_menu(const StandardMenuInputs& inputs);

// The first enabled item, in menu order, whose Linux shortcut is `chord`: a predefined item's
// role chord or a page item's accelerator (letters compared without case; only the modifiers
// in key_modifier::all count); null when none.
const MenuEntry* find_by_chord(const Menu& menu, const KeyChord& chord);
// The entry under `id`, anywhere in the menu; null when none.
const MenuEntry* find_by_id(const Menu& menu, std::string_view id);

} // namespace velta::host
