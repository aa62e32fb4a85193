/*
 * Decides from the text of the paths alone, without touching the file system, whether a display's
 * socket lies directly in the runtime folder.
 */
#include "host/wayland_display.hpp"

#include <filesystem>

namespace velta::host {

WaylandDisplayName sandbox_display_name(std::string_view display, std::string_view runtime_folder) {
    if (!display.starts_with('/')) {
        return {};
    }
    const std::filesystem::path socket = std::filesystem::path(display).lexically_normal();
    if (runtime_folder.starts_with('/') && socket.has_filename()) {
        // Appending "" ends both sides in a slash, so "/run/user/1000" and "/run/user/1000/"
        // compare equal.
        const std::filesystem::path folder =
            std::filesystem::path(runtime_folder).lexically_normal() / "";
        if (socket.parent_path() / "" == folder) {
            return {WaylandDisplayName::Kind::renamed, socket.filename().string()};
        }
    }
    return {WaylandDisplayName::Kind::unreachable, std::string(display)};
}

} // namespace velta::host
