#pragma once

// What a web view's downloads borrow from the desktop: the user's Downloads folder (the one the
// path family's $DOWNLOAD names), and the opener's launcher to open a saved file or show it in
// the file manager.

#include "commands/base_dirs.hpp"
#include "host/download.hpp"
#include "host/launcher.hpp"

#include <memory>

namespace velta::commands {

// The desk over `launcher`, with the folder looked up in `environment` on each download.
host::DownloadDesk make_download_desk(const std::shared_ptr<host::Launcher>& launcher,
                                      DirectoryEnvironment environment);

} // namespace velta::commands
