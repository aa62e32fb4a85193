#pragma once

// Downloads in the gtk host: those that the application's own documents start are saved in the
// Downloads folder and announced by a desktop notification; every other one is cancelled. GTK
// types may appear here: this header is private to src/host/gtk.

#include "host/download.hpp"

#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace velta::host::gtk::detail {

// What a web view's downloads are decided by. Main thread.
struct DownloadRules {
    std::vector<std::string> own_origins;
    DownloadDesk desk;
    // The address of the document the window shows: the last one committed. A navigation
    // under way does not change it, so a response that becomes a download is judged by the page
    // that asked for it.
    std::string committed_url;

    // Whether a download of `request_url` may be saved now.
    [[nodiscard]] bool allows(const char* request_url) const;
};

// A response the view cannot show or that asks to be saved, for the main frame: turned into a
// download when the rules allow it (true), else left for the caller to refuse (false).
bool download_response(WebKitResponsePolicyDecision* decision, const DownloadRules& rules);

// The context started a download: kept and saved when `view` started it and the rules allow
// it, cancelled otherwise.
void take_download(WebKitDownload* download, WebKitWebView* view, const DownloadRules& rules);

} // namespace velta::host::gtk::detail
