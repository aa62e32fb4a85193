#pragma once

// Where the web engine's sandboxed content process finds the Wayland display. The sandbox makes
// the display's socket reachable under the name WAYLAND_DISPLAY gives, taken inside the runtime
// folder (XDG_RUNTIME_DIR); a display named by an absolute path is not found there, the content
// process cannot start, and the engine then stops the whole program. A path inside the runtime
// folder is the same display under its plain name; a path elsewhere cannot be reached at all.

#include <string>
#include <string_view>

namespace velta::host {

struct WaylandDisplayName {
    enum class Kind {
        as_given,    // a plain name (or none): the sandbox finds it
        renamed,     // `name` is the same socket's name inside the runtime folder
        unreachable, // an absolute path outside the runtime folder
    };
    Kind kind = Kind::as_given;
    std::string name;
};

// `display` is WAYLAND_DISPLAY's value, `runtime_folder` XDG_RUNTIME_DIR's (either may be
// empty). Paths are compared as written, after removing "." and ".." and doubled slashes.
[[nodiscard]] WaylandDisplayName sandbox_display_name(std::string_view display,
                                                      std::string_view runtime_folder);

} // namespace velta::host
