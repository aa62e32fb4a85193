#pragma once

// Accelerator texts of page menus ("CmdOrCtrl+Shift+K"): modifier names and one key joined by
// "+", read into the key chord the desktop reports for that press. Any thread.

#include "host/menu.hpp"

#include <optional>
#include <string_view>

namespace velta::commands {

// The shortcut `text` names on this desktop, or nullopt when the text does not follow the
// grammar (an empty or unknown modifier, an unknown or missing key): such an item simply has no
// shortcut. Surrounding white space of the text and of each part is ignored, names are compared
// without case. CmdOrCtrl, Cmd, Command and Super are all Control here (a chord that names
// Control more than once holds it once).
std::optional<host::KeyChord> parse_accelerator(std::string_view text);

} // namespace velta::commands
