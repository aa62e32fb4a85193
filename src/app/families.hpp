#pragma once

// The built-in command families of this build, in the one order in which the shell registers
// and initialises them. Adding a family: its files in src/commands/, one line here, and its
// vocabulary's line in commands/vocabularies.cpp.

#include "bridge/family.hpp"
#include "bridge/services.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velta::app {

using FamilyFactory =
    std::function<std::unique_ptr<bridge::CommandFamily>(bridge::ShellServices& shell)>;

struct FamilyEntry {
    std::string name;
    FamilyFactory make;
};

// Registered in this order; a factory may return null (the family is not in this build).
using FamilyList = std::vector<FamilyEntry>;

// path, event, window, webview, app, resources, image, menu, the channel family, and in test
// and benchmark builds the test family.
FamilyList builtin_families();

} // namespace velta::app
