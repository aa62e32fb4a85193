/*
 * Builds menus as plain values and searches them. Role tables give the default text and the macOS
 * shortcut, and linux_role_chord() translates that shortcut for Linux. predefined_item() and
 * submenu() turn texts and roles into entries, and standard_menu() assembles the application menu
 * from them. Generated ids come from one atomic counter, so the order in which entries are built
 * decides their numbers. Both lookups share one depth-first walk and return pointers into the menu
 * passed in, which last only while its entries stay in place.
 */
#include "host/menu.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace velta::host {

namespace {

// Relaxed order is enough for the counter: callers need distinct numbers, and no other data is
// published through it.
std::atomic<std::uint64_t> g_menu_ids{1};

std::string trimmed(std::string text) {
    // The character functions are undefined for negative values, so a char is converted to
    // unsigned char before it reaches them; lower() does the same.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    auto first = std::find_if_not(text.begin(), text.end(),
                                  [&](char c) { return blank(static_cast<unsigned char>(c)); });
    text.erase(text.begin(), first);
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is never scanned again. `from`
    // must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Each entry is tested before its children, and a submenu's children before its next sibling, so
// the first match in menu order wins.
const MenuEntry* find_in(const std::vector<MenuEntry>& entries,
                         const auto& matches) { // NOLINT(misc-no-recursion)
    for (const auto& entry : entries) {
        if (matches(entry)) {
            return &entry;
        }
        if (entry.kind == MenuEntry::Kind::submenu) {
            if (const MenuEntry* found = find_in(entry.entries, matches)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace

std::string next_menu_id() {
    return std::to_string(g_menu_ids.fetch_add(1, std::memory_order_relaxed));
}

std::string strip_mnemonic(std::string_view text) {
    std::string out(text);
    // Doubled markers are set aside before single ones are erased, or both halves would vanish.
    // "Save && E&xit" becomes "Save [~~] E&xit", then "Save [~~] Exit", then "Save & Exit".
    replace_all(out, "&&", "[~~]");
    std::erase(out, '&');
    replace_all(out, "[~~]", "&");
    return out;
}

std::string role_default_text(MenuRole role, std::string_view app_name) {
    switch (role) {
    case MenuRole::separator:
        return "";
    case MenuRole::copy:
        return "&Copy";
    case MenuRole::cut:
        return "Cu&t";
    case MenuRole::paste:
        return "&Paste";
    case MenuRole::select_all:
        return "Select &All";
    case MenuRole::undo:
        return "Undo";
    case MenuRole::redo:
        return "Redo";
    case MenuRole::minimize:
        return "&Minimize";
    case MenuRole::maximize:
        return "Zoom";
    case MenuRole::fullscreen:
        return "Toggle Full Screen";
    case MenuRole::hide:
        // With an empty app_name the text would end in a space; trimming leaves just "Hide". Quit
        // and About do the same.
        return trimmed("Hide " + std::string(app_name));
    case MenuRole::hide_others:
        return "Hide Others";
    case MenuRole::show_all:
        return "Show All";
    case MenuRole::close_window:
        return "C&lose Window";
    case MenuRole::quit:
        return trimmed("Quit " + std::string(app_name));
    case MenuRole::about:
        return trimmed("About " + std::string(app_name));
    case MenuRole::services:
        return "Services";
    case MenuRole::bring_all_to_front:
        return "Bring All to Front";
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler
    // that checks enum switches can point out a role without a text.
    return "";
}

std::optional<RoleShortcut> role_shortcut(MenuRole role) {
    switch (role) {
    case MenuRole::copy:
        return RoleShortcut{.command = true, .key = "c"};
    case MenuRole::cut:
        return RoleShortcut{.command = true, .key = "x"};
    case MenuRole::paste:
        return RoleShortcut{.command = true, .key = "v"};
    case MenuRole::select_all:
        return RoleShortcut{.command = true, .key = "a"};
    case MenuRole::undo:
        return RoleShortcut{.command = true, .key = "z"};
    case MenuRole::redo:
        return RoleShortcut{.command = true, .shift = true, .key = "z"};
    case MenuRole::minimize:
        return RoleShortcut{.command = true, .key = "m"};
    case MenuRole::fullscreen:
        return RoleShortcut{.command = true, .control = true, .key = "f"};
    case MenuRole::hide:
        return RoleShortcut{.command = true, .key = "h"};
    case MenuRole::hide_others:
        return RoleShortcut{.command = true, .option = true, .key = "h"};
    case MenuRole::close_window:
        return RoleShortcut{.command = true, .key = "w"};
    case MenuRole::quit:
        return RoleShortcut{.command = true, .key = "q"};
    default:
        return std::nullopt;
    }
}

bool role_drawn_on_linux(MenuRole role) {
    return role != MenuRole::services && role != MenuRole::hide_others &&
           role != MenuRole::show_all;
}

std::optional<KeyChord> linux_role_chord(MenuRole role) {
    if (!role_drawn_on_linux(role)) {
        return std::nullopt;
    }
    // Handled ahead of the table: its Command+Control+F would fold into plain Control+F below.
    if (role == MenuRole::fullscreen) {
        return KeyChord{0, "F11"};
    }
    auto shortcut = role_shortcut(role);
    if (!shortcut) {
        return std::nullopt;
    }
    std::uint32_t modifiers = 0;
    // Command and Control share one bit here, so two table entries that differ only in these would
    // collide. Redo, Command+Shift+Z, gives 4 | 1 = 5 with key "z".
    if (shortcut->command || shortcut->control) {
        modifiers |= key_modifier::control;
    }
    if (shortcut->shift) {
        modifiers |= key_modifier::shift;
    }
    if (shortcut->option) {
        modifiers |= key_modifier::alt;
    }
    return KeyChord{modifiers, std::string(shortcut->key)};
}

MenuEntry predefined_item(MenuRole role, std::string_view app_name) {
    MenuEntry item;
    item.kind = MenuEntry::Kind::predefined;
    // Separators take a number too, so adding one to a menu shifts the ids generated after it.
    item.id = next_menu_id();
    item.text = strip_mnemonic(role_default_text(role, app_name));
    item.role = role;
    return item;
}

MenuEntry submenu(std::string_view title, std::vector<MenuEntry> entries,
                  std::optional<std::string_view> id) {
    MenuEntry menu;
    menu.kind = MenuEntry::Kind::submenu;
    // The native menu behind the submenu is numbered first.
    (void)next_menu_id();
    // With the counter at 8, the native menu uses 8 and a submenu without a given id becomes "9";
    // with a given id only 8 is used up.
    menu.id = id ? std::string(*id) : next_menu_id();
    menu.text = strip_mnemonic(title);
    menu.entries = std::move(entries);
    return menu;
}

std::optional<std::string> about_version_line(const AboutMetadata& about) {
    // The order of the tests keeps the comparison from dereferencing an absent value. Equal
    // versions give the short one alone; with no short version the result is the full one, which
    // may itself be nullopt.
    if (!about.short_version || !about.version || *about.short_version == *about.version) {
        return about.short_version ? about.short_version : about.version;
    }
    return *about.short_version + " (" + *about.version + ")";
}

Menu standard_menu(const StandardMenuInputs& inputs) {
    const std::string_view name = inputs.app_name;
    auto item = [&](MenuRole role) { return predefined_item(role, name); };
    // Built before the menu's own id is drawn, so from a fresh counter About is "1", the menu "2",
    // the next seven entries "3" to "9", and the application submenu "11" after its native menu's
    // 10.
    MenuEntry about = item(MenuRole::about);
    AboutMetadata metadata;
    metadata.name = inputs.app_name;
    metadata.version = inputs.version;
    metadata.copyright = inputs.copyright;
    // Without a publisher, authors stays absent instead of becoming an empty list.
    if (inputs.publisher) {
        metadata.authors = std::vector<std::string>{*inputs.publisher};
    }
    about.about = std::move(metadata);

    Menu menu;
    menu.id = next_menu_id();
    std::vector<MenuEntry> app_entries;
    app_entries.push_back(std::move(about));
    for (MenuRole role :
         {MenuRole::separator, MenuRole::services, MenuRole::separator, MenuRole::hide,
          MenuRole::hide_others, MenuRole::separator, MenuRole::quit}) {
        app_entries.push_back(item(role));
    }
    auto entries_of = [&](std::initializer_list<MenuRole> roles) {
        std::vector<MenuEntry> out;
        for (MenuRole role : roles) {
            out.push_back(item(role));
        }
        return out;
    };
    menu.entries.push_back(submenu(name, std::move(app_entries)));
    menu.entries.push_back(submenu("File", entries_of({MenuRole::close_window})));
    menu.entries.push_back(submenu(
        "Edit", entries_of({MenuRole::undo, MenuRole::redo, MenuRole::separator, MenuRole::cut,
                            MenuRole::copy, MenuRole::paste, MenuRole::select_all})));
    menu.entries.push_back(submenu("View", entries_of({MenuRole::fullscreen})));
    menu.entries.push_back(submenu("Window",
                                   entries_of({MenuRole::minimize, MenuRole::maximize,
                                               MenuRole::separator, MenuRole::close_window}),
                                   window_menu_id));
    // Starts with no entries; the fixed id lets it be found without knowing a generated number.
    menu.entries.push_back(submenu("Help", {}, help_menu_id));
    return menu;
}

const MenuEntry* find_by_chord(const Menu& menu, const KeyChord& chord) {
    // Bits outside the known modifiers are dropped on both sides: modifiers of 6 keep only 4,
    // Control, and still match a Control shortcut.
    const std::uint32_t modifiers = chord.modifiers & key_modifier::all;
    const std::string key = lower(chord.key);
    return find_in(menu.entries, [&](const MenuEntry& entry) {
        // Rejecting a disabled entry does not end the walk, so a later enabled item with the same
        // chord can match. In the standard menu Control+W finds Close Window under File before the
        // one under Window.
        if (!entry.enabled || entry.kind == MenuEntry::Kind::submenu) {
            return false;
        }
        std::optional<KeyChord> wanted;
        if (entry.kind == MenuEntry::Kind::predefined) {
            wanted = entry.role ? linux_role_chord(*entry.role) : std::nullopt;
        } else {
            wanted = entry.accelerator;
        }
        // An entry without a shortcut leaves `wanted` empty and never matches. Case is ignored in
        // the key name only; Shift must still agree as a modifier.
        return wanted && (wanted->modifiers & key_modifier::all) == modifiers &&
               lower(wanted->key) == key;
    });
}

const MenuEntry* find_by_id(const Menu& menu, std::string_view id) {
    // Unlike the chord search, this also finds submenus and disabled entries; if an id occurs
    // twice, the first in menu order is returned.
    return find_in(menu.entries, [&](const MenuEntry& entry) { return entry.id == id; });
}

} // namespace velta::host
