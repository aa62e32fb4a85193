// The Wayland display name the web engine's sandbox can follow.

#include "host/wayland_display.hpp"

#include <gtest/gtest.h>
#include <string>

namespace velta::host {
namespace {

using Kind = WaylandDisplayName::Kind;

struct Case {
    const char* display;
    const char* runtime_folder;
    Kind kind;
    // Empty for as_given, the bare file name for renamed, and the full path as it was given for
    // unreachable.
    const char* name;
};

TEST(WaylandDisplay, AbsolutePathsInsideTheRuntimeFolderBecomePlainNames) {
    // A path is renamed only if its parent, once "//", "." and ".." are resolved, is the runtime
    // folder itself. Whole path components are compared, so /run/user/10000 is not inside
    // /run/user/1000. With an empty or relative runtime folder no absolute path qualifies, and
    // neither does the folder's own path, which leaves no name after its last slash.
    const Case cases[] = {
        {"wayland-0", "/run/user/1000", Kind::as_given, ""},
        {"", "/run/user/1000", Kind::as_given, ""},
        {"wayland-1", "", Kind::as_given, ""},
        {"/run/user/1000/wayland-1", "/run/user/1000", Kind::renamed, "wayland-1"},
        {"/run/user/1000/wayland-1", "/run/user/1000/", Kind::renamed, "wayland-1"},
        {"/run/user//1000/./wayland-1", "/run/user/1000", Kind::renamed, "wayland-1"},
        {"/run/user/1000/sub/../wayland-1", "/run/user/1000", Kind::renamed, "wayland-1"},
        // Deeper inside the folder is not a plain name the sandbox would look up.
        {"/run/user/1000/sub/wayland-1", "/run/user/1000", Kind::unreachable,
         "/run/user/1000/sub/wayland-1"},
        {"/tmp/display/wayland-1", "/run/user/1000", Kind::unreachable, "/tmp/display/wayland-1"},
        {"/run/user/10000/wayland-1", "/run/user/1000", Kind::unreachable,
         "/run/user/10000/wayland-1"},
        {"/run/user/1000/wayland-1", "", Kind::unreachable, "/run/user/1000/wayland-1"},
        {"/run/user/1000/wayland-1", "relative", Kind::unreachable, "/run/user/1000/wayland-1"},
        {"/run/user/1000/", "/run/user/1000", Kind::unreachable, "/run/user/1000/"},
    };
    for (const Case& c : cases) {
        // A display that is not an absolute path, the empty one included, comes back as as_given
        // whatever the runtime folder is.
        const WaylandDisplayName got = sandbox_display_name(c.display, c.runtime_folder);
        EXPECT_EQ(got.kind, c.kind) << c.display << " in " << c.runtime_folder;
        EXPECT_EQ(got.name, c.name) << c.display << " in " << c.runtime_folder;
    }
}

} // namespace
} // namespace velta::host
