#pragma once

// The permission vocabularies of this shell's command families, from which the catalogue of
// grantable permissions is generated at start-up. Each family declares its own beside its
// command table; this list only orders them.

#include "bridge/acl/catalogue.hpp"

namespace velta::commands {

// core:path, core:event, core:window, core:webview, core:app, core:image, core:resources,
// core:menu and core:tray (the order of the `core` default set), then opener, and the test
// family's when `test_commands` includes it.
bridge::acl::Vocabularies family_vocabularies(bridge::acl::TestCommands test_commands);

// This build's: with the test family exactly when it was built with test commands.
bridge::acl::Vocabularies builtin_vocabularies();

} // namespace velta::commands
