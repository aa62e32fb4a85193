#pragma once

// The GTK 3 host: the real Linux desktop. This header is GTK-free on purpose; the GTK, WebKit
// and GLib types stay inside this folder's sources.

#include "host/host.hpp"
#include "support/error.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velta::host::gtk {

// Ends the program in its own words (one line on standard error, its fatal status).
using FatalEnd = void (*)(std::string_view message);

// Initialises GTK on the calling thread, which becomes the main thread. Fails when no display
// can be opened, or when the Wayland display is one the web engine's content process cannot
// reach. `application_id` names the desktop entry: windows carry it as their Wayland app id.
// From here on, a GLib error (which would stop the process with a trap: the engine raises one
// when its content process cannot start) ends the program through `fatal_end` with
// "error while running VELTA: " and the error's text.
Result<std::unique_ptr<Host>> make_gtk_host(const std::string& application_id, FatalEnd fatal_end);

} // namespace velta::host::gtk
