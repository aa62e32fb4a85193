#pragma once

// Saving what a page downloads: which documents may download at all, the name a file gets in
// the Downloads folder, and putting a finished file there under a name nothing else has.
// Nothing here knows about the engine; the hosts do the transfer.
//
// Threads: the functions are pure or touch only the files they are given; any thread.

#include "support/error.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::host {

// What the rest of the shell lends a web view for its downloads. With no folder function no
// download is saved.
struct DownloadDesk {
    // The user's Downloads folder, looked up when a download starts.
    std::function<Result<std::string>()> folder;
    // Opens a saved file with the desktop's handler. Blocks; the host calls it on a worker.
    std::function<void(const std::string& path)> open;
    // Shows a saved file selected in the file manager. Blocks; the host calls it on a worker.
    std::function<void(const std::string& path)> show_in_folder;
};

// The longest file name a download is given, in bytes, before a " (n)" is added.
inline constexpr std::size_t max_download_name_bytes = 160;
// The name of a download whose suggested name leaves nothing usable.
inline constexpr std::string_view fallback_download_name = "download";

// Whether a download of `request_url` may be saved while the window shows `document_url`: both
// must be of one of `own_origins` ("scheme://host[:port]"). A blob: address counts as the
// origin it was made in; data: and every other address without a host never count.
bool download_allowed(const std::vector<std::string>& own_origins, std::string_view request_url,
                      std::string_view document_url);

// The file name a suggested name (from the server or the link's attribute) is saved under: its
// last path component, without control, line-separator or direction-override characters,
// without leading dots, dashes and spaces or trailing spaces, bytes that are not UTF-8 replaced
// by "_", cut to max_download_name_bytes on a character boundary with a short extension kept,
// and fallback_download_name when nothing is left.
std::string safe_download_name(std::string_view suggested);

// "name (n).ext" for n >= 1: the number goes before the last extension ("a.tar (1).gz",
// "README (2)", ".x" has no extension).
std::string numbered_download_name(std::string_view name, int number);

// Creates an empty temporary file for a download named `name` in `folder`, readable and
// writable by the user only; answers its path. The name starts with a dot and ends in ".part".
Result<std::string> create_download_temp(const std::string& folder, std::string_view name);

// Moves the finished file at `temp_path` into `folder` under `name`, or the first of
// "name (1)", "name (2)"... that does not exist, never replacing a file; answers the path it
// now has. On failure the temporary file is left where it was.
Result<std::string> place_download(const std::string& temp_path, const std::string& folder,
                                   std::string_view name);

} // namespace velta::host
