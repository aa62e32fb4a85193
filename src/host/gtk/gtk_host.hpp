#pragma once

// The GTK 3 host: the real Linux desktop. This header is GTK-free on purpose; the GTK, WebKit
// and GLib types stay inside this folder's sources.

#include "host/host.hpp"
#include "support/error.hpp"

#include <memory>
#include <string>

namespace velta::host::gtk {

// Initialises GTK on the calling thread, which becomes the main thread. Fails when no display
// can be opened. `application_id` names the desktop entry: windows carry it as their Wayland
// app id.
Result<std::unique_ptr<Host>> make_gtk_host(const std::string& application_id);

} // namespace velta::host::gtk
