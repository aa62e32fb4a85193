/*
 * Parses an accelerator text into modifier bits and one desktop key name. `parse_accelerator`
 * splits the text at its last "+": what follows is the key, and what precedes is a list of
 * modifiers. It trims each part and puts it in upper case before `modifier_bit` or `key_name` sees
 * it, and both of those compare exactly, so their tables must hold upper-case names. One part that
 * is not recognised rejects the whole text.
 */
#include "commands/menu_accelerator.hpp"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace velta::commands {

namespace {

// Returns a view into the caller's text, not a copy, so the result lives no longer than that text.
// Text made only of white space becomes empty.
std::string_view trim(std::string_view text) {
    // The cast matters: the character functions are undefined for negative values other than EOF,
    // which a plain `char` can hold for bytes outside ASCII.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Expects a trimmed, upper-case name. An empty name matches no entry, which is how a missing
// modifier is refused.
std::optional<std::uint32_t> modifier_bit(std::string_view name) {
    using namespace host::key_modifier;
    static constexpr auto modifiers = std::to_array<std::pair<std::string_view, std::uint32_t>>({
        {"ALT", alt},
        {"OPTION", alt},
        {"CTRL", control},
        {"CONTROL", control},
        {"SHIFT", shift},
        // Pages are written for a desktop whose command key is Control's counterpart here;
        // Super and a letter belong to this desktop itself.
        {"CMD", control},
        {"COMMAND", control},
        {"SUPER", control},
        {"CMDORCTRL", control},
        {"CMDORCONTROL", control},
        {"COMMANDORCTRL", control},
        {"COMMANDORCONTROL", control},
    });
    for (const auto& [candidate, bit] : modifiers) {
        if (candidate == name) {
            return bit;
        }
    }
    return std::nullopt;
}

// Key names that are not a letter, a digit or a function key, with the name the desktop gives
// the key.
constexpr auto named_keys = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"`", "grave"},
    {"BACKQUOTE", "grave"},
    {"\\", "backslash"},
    {"BACKSLASH", "backslash"},
    {"[", "bracketleft"},
    {"BRACKETLEFT", "bracketleft"},
    {"]", "bracketright"},
    {"BRACKETRIGHT", "bracketright"},
    {",", "comma"},
    {"COMMA", "comma"},
    {"=", "equal"},
    {"EQUAL", "equal"},
    {"-", "minus"},
    {"MINUS", "minus"},
    {".", "period"},
    {"PERIOD", "period"},
    {"'", "apostrophe"},
    {"QUOTE", "apostrophe"},
    {";", "semicolon"},
    {"SEMICOLON", "semicolon"},
    {"/", "slash"},
    {"SLASH", "slash"},
    {"UP", "Up"},
    {"ARROWUP", "Up"},
    {"DOWN", "Down"},
    {"ARROWDOWN", "Down"},
    {"LEFT", "Left"},
    {"ARROWLEFT", "Left"},
    {"RIGHT", "Right"},
    {"ARROWRIGHT", "Right"},
    {"BACKSPACE", "BackSpace"},
    {"CAPSLOCK", "Caps_Lock"},
    {"DELETE", "Delete"},
    {"END", "End"},
    {"ENTER", "Return"},
    {"ESC", "Escape"},
    {"ESCAPE", "Escape"},
    {"HOME", "Home"},
    {"INSERT", "Insert"},
    {"NUMLOCK", "Num_Lock"},
    {"PAGEDOWN", "Page_Down"},
    {"PAGEUP", "Page_Up"},
    {"PRINTSCREEN", "Print"},
    {"SCROLLLOCK", "Scroll_Lock"},
    {"SPACE", "space"},
    {"TAB", "Tab"},
    {"NUMADD", "KP_Add"},
    {"NUMPADADD", "KP_Add"},
    {"NUMPLUS", "KP_Add"},
    {"NUMPADPLUS", "KP_Add"},
    {"NUMDECIMAL", "KP_Decimal"},
    {"NUMPADDECIMAL", "KP_Decimal"},
    {"NUMDIVIDE", "KP_Divide"},
    {"NUMPADDIVIDE", "KP_Divide"},
    {"NUMENTER", "KP_Enter"},
    {"NUMPADENTER", "KP_Enter"},
    {"NUMEQUAL", "KP_Equal"},
    {"NUMPADEQUAL", "KP_Equal"},
    {"NUMMULTIPLY", "KP_Multiply"},
    {"NUMPADMULTIPLY", "KP_Multiply"},
    {"NUMSUBTRACT", "KP_Subtract"},
    {"NUMPADSUBTRACT", "KP_Subtract"},
    {"VOLUMEUP", "AudioRaiseVolume"},
    {"AUDIOVOLUMEUP", "AudioRaiseVolume"},
    {"VOLUMEDOWN", "AudioLowerVolume"},
    {"AUDIOVOLUMEDOWN", "AudioLowerVolume"},
    {"VOLUMEMUTE", "AudioMute"},
    {"AUDIOVOLUMEMUTE", "AudioMute"},
});

// Empty text is not a number here; the function key test relies on that before it looks at the
// character after the `F`.
bool all_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

// Expects an upper-case name and tries letters, digits, keypad digits, function keys and then the
// table. For example, "KEYK" gives "k", "DIGIT5" gives "5", "NUMPAD7" gives "KP_7", "F12" stays
// "F12" and "ESC" gives "Escape".
std::optional<std::string> key_name(const std::string& name) {
    const auto single = [](std::string_view text, char first, char last) {
        return text.size() == 1 && text[0] >= first && text[0] <= last;
    };
    std::string_view rest = name;
    // The prefix is dropped only when exactly one letter follows it, so a longer word that starts
    // with the same characters is left whole.
    if (rest.starts_with("KEY") && single(rest.substr(3), 'A', 'Z')) {
        rest.remove_prefix(3);
    }
    if (single(rest, 'A', 'Z')) {
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0]))));
    }
    rest = name;
    if (rest.starts_with("DIGIT") && single(rest.substr(5), '0', '9')) {
        rest.remove_prefix(5);
    }
    if (single(rest, '0', '9')) {
        return std::string(rest);
    }
    // Exactly one digit must follow the prefix. "NUMPAD5" therefore matches only the first prefix,
    // since "PAD5" is not one digit, and names such as "NUMLOCK" go on to the table.
    for (std::string_view prefix : {"NUMPAD", "NUM"}) {
        if (name.starts_with(prefix) &&
            single(std::string_view(name).substr(prefix.size()), '0', '9')) {
            return "KP_" + name.substr(prefix.size());
        }
    }
    // The length limit leaves at most two digits, so the conversion below cannot overflow. A
    // leading zero is refused: "F5" is a key, "F05" is not.
    if (name.starts_with('F') && all_digits(std::string_view(name).substr(1)) && name.size() <= 3 &&
        name[1] != '0') {
        const int number = std::stoi(name.substr(1));
        // "F24" is the highest accepted; "F25" falls through to the table, matches nothing there
        // and gives no key.
        if (number >= 1 && number <= 24) {
            return name;
        }
    }
    for (const auto& [candidate, key] : named_keys) {
        if (candidate == name) {
            return std::string(key);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<host::KeyChord> parse_accelerator(std::string_view text) {
    text = trim(text);
    host::KeyChord chord;
    // For "Ctrl+Shift+K" the last "+" is at index 10, so the modifiers are "Ctrl+Shift" and the
    // key is "K". Because the last "+" always separates, the plus key cannot be written as a
    // character: "Ctrl++" leaves an empty modifier and an empty key. Names such as "NumAdd" reach
    // the keypad one.
    const std::size_t last_plus = text.rfind('+');
    std::string_view modifiers =
        last_plus == std::string_view::npos ? std::string_view() : text.substr(0, last_plus);
    const std::string_view key =
        trim(last_plus == std::string_view::npos ? text : text.substr(last_plus + 1));
    // The condition does not change inside the loop: it skips texts without any "+", and otherwise
    // the loop ends by its break or return. It runs at least once when there is a "+", so "+K" is
    // refused for its empty modifier.
    while (last_plus != std::string_view::npos) {
        const std::size_t plus = modifiers.find('+');
        // When no "+" is left, `plus` is `npos` and `substr` takes all the remaining text, which
        // is the last modifier.
        const auto bit = modifier_bit(upper(trim(modifiers.substr(0, plus))));
        if (!bit) {
            return std::nullopt;
        }
        chord.modifiers |= *bit;
        if (plus == std::string_view::npos) {
            break;
        }
        modifiers.remove_prefix(plus + 1);
    }
    auto name = key_name(upper(key));
    if (!name) {
        return std::nullopt;
    }
    chord.key = std::move(*name);
    return chord;
}

} // namespace velta::commands
