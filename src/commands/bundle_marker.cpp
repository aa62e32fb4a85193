// The packaging marker on its own, compiled without debug information (see CMakeLists.txt): a
// constant's value would otherwise be copied into the debug information too, and a packaging
// step must find exactly one marker in the executable.

#include "commands/app_family.hpp"

namespace velta::commands {

extern "C" [[gnu::used]] const char bundle_marker_bytes[bundle_marker_size] =
    "__SKIFF_BUNDLE_TYPE_VAR_UNK";

} // namespace velta::commands
