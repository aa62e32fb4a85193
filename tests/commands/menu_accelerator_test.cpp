// Accelerator texts as pages write them, read into the chord the desktop reports for the press.
#include "commands/menu_accelerator.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velta;
using host::KeyChord;
namespace mod = host::key_modifier;

// Both tables below use this pair: the text goes to the parser unchanged, and the chord is the
// complete answer expected back. An empty chord means that the parser must refuse the text.
struct Case {
    std::string text;
    std::optional<KeyChord> chord;
};

TEST(MenuAcceleratorTest, ModifiersAndKeysAsTheDesktopReportsThem) {
    // Modifiers are bits joined with "or", so "Ctrl+Ctrl+x" gives the same value as a single Ctrl.
    // Letters come back in lower case and function keys in upper case: "K" becomes "k" and "f1"
    // becomes "F1". The expected names are case-sensitive: "Backspace" must become "BackSpace",
    // while "Space" must become "space".
    const std::vector<Case> cases = {
        // Case and white space around the text and each part do not matter.
        {" cmdorctrl + Shift + k ", KeyChord{mod::control | mod::shift, "k"}},
        {"Shift + Alt + K", KeyChord{mod::shift | mod::alt, "k"}},
        {"CmdOrControl+Q", KeyChord{mod::control, "q"}},
        {"CommandOrCtrl+Q", KeyChord{mod::control, "q"}},
        {"COMMANDORCONTROL+q", KeyChord{mod::control, "q"}},
        {"Option+Control+F5", KeyChord{mod::alt | mod::control, "F5"}},
        {"Ctrl+Ctrl+x", KeyChord{mod::control, "x"}},
        {"K", KeyChord{0, "k"}},
        {"KeyA", KeyChord{0, "a"}},
        {"Digit7", KeyChord{0, "7"}},
        {"0", KeyChord{0, "0"}},
        {"f1", KeyChord{0, "F1"}},
        {"F24", KeyChord{0, "F24"}},
        {"Ctrl+`", KeyChord{mod::control, "grave"}},
        {"Ctrl+Backquote", KeyChord{mod::control, "grave"}},
        {"Ctrl+\\", KeyChord{mod::control, "backslash"}},
        {"Ctrl+[", KeyChord{mod::control, "bracketleft"}},
        {"Ctrl+BracketRight", KeyChord{mod::control, "bracketright"}},
        {"Ctrl+,", KeyChord{mod::control, "comma"}},
        {"Ctrl+=", KeyChord{mod::control, "equal"}},
        {"Ctrl+-", KeyChord{mod::control, "minus"}},
        {"Ctrl+.", KeyChord{mod::control, "period"}},
        {"Ctrl+'", KeyChord{mod::control, "apostrophe"}},
        {"Ctrl+;", KeyChord{mod::control, "semicolon"}},
        {"Ctrl+/", KeyChord{mod::control, "slash"}},
        {"Alt+ArrowUp", KeyChord{mod::alt, "Up"}},
        {"Alt+Left", KeyChord{mod::alt, "Left"}},
        {"PageDown", KeyChord{0, "Page_Down"}},
        {"Enter", KeyChord{0, "Return"}},
        {"Esc", KeyChord{0, "Escape"}},
        {"Space", KeyChord{0, "space"}},
        {"Backspace", KeyChord{0, "BackSpace"}},
        {"PrintScreen", KeyChord{0, "Print"}},
        {"Num5", KeyChord{0, "KP_5"}},
        {"Numpad0", KeyChord{0, "KP_0"}},
        {"NumpadPlus", KeyChord{0, "KP_Add"}},
        {"NumAdd", KeyChord{0, "KP_Add"}},
        {"NumpadEnter", KeyChord{0, "KP_Enter"}},
        {"NumSubtract", KeyChord{0, "KP_Subtract"}},
        {"VolumeUp", KeyChord{0, "AudioRaiseVolume"}},
        {"AudioVolumeMute", KeyChord{0, "AudioMute"}},
        // Texts that do not follow the grammar name no shortcut.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"+K", std::nullopt},
        {"Ctrl++K", std::nullopt},
        {"Ctrl+ +K", std::nullopt},
        {"Hyper+K", std::nullopt},
        {"K+Ctrl", std::nullopt},
        {"Ctrl+Shift", std::nullopt},
        {"Ctrl+Foo", std::nullopt},
        {"Ctrl+KeyAA", std::nullopt},
        {"Ctrl+Digit10", std::nullopt},
        {"F25", std::nullopt},
        {"F0", std::nullopt},
        {"F01", std::nullopt},
        {"Num10", std::nullopt},
        {"Ctrl+é", std::nullopt},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports each failing row. The quotes
    // in the message make the empty and blank texts visible.
    for (const auto& c : cases) {
        const auto chord = commands::parse_accelerator(c.text);
        // The two optionals are compared whole: a refused text equals just an empty expectation,
        // and a parsed one must agree in both modifiers and key.
        EXPECT_EQ(chord, c.chord) << "\"" << c.text << "\"";
    }
}

// Pages written for macOS name the command key; on this desktop that is Control (Super and a
// letter belong to the desktop itself). A chord naming Control twice over holds it once.
TEST(MenuAcceleratorTest, CommandKeyNamesMeanControl) {
    // Several names for Control in one text set the same bit. "Cmd+Command+Super+Alt+K" therefore
    // ends as control | alt, with no trace of how many names there were. These rows all expect a
    // chord, which the loop below relies on.
    const std::vector<Case> cases = {
        {"Cmd+K", KeyChord{mod::control, "k"}},
        {"command+k", KeyChord{mod::control, "k"}},
        {" Super + K ", KeyChord{mod::control, "k"}},
        {"CMD+Shift+1", KeyChord{mod::control | mod::shift, "1"}},
        {"Cmd+Ctrl+K", KeyChord{mod::control, "k"}},
        {"Control+Command+K", KeyChord{mod::control, "k"}},
        {"Super+CmdOrCtrl+K", KeyChord{mod::control, "k"}},
        {"Cmd+Command+Super+Alt+K", KeyChord{mod::control | mod::alt, "k"}},
    };
    // Unlike the loop above, this one looks inside the chord, so a refused text ends the test at
    // the ASSERT instead of reaching the dereference after it.
    for (const auto& c : cases) {
        const auto chord = commands::parse_accelerator(c.text);
        EXPECT_EQ(chord, c.chord) << "\"" << c.text << "\"";
        // Nothing names the Super key any more.
        ASSERT_TRUE(chord.has_value()) << c.text;
        // The comparison above already implies this for the present rows. Stated on its own, it
        // also holds for a row added later with a wrong expectation that contains the Super bit.
        EXPECT_EQ(chord->modifiers & mod::super, 0U) << c.text;
    }
}

} // namespace
