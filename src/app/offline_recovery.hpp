#pragma once

// Recovery from an unreachable workspace. When a top-level load of the workspace (the window's
// first address, on its host or the host's www. form) fails on the network, the web view shows
// the shell's offline page in its place, naming the reason. The page loads the failed address
// again after a back-off that doubles with each failure in a row, up to a cap; when the system's
// network comes back, the address is loaded again at once. A load of the workspace that
// finishes ends the episode.
//
// Main thread only.

#include "host/host.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace velta::app {

// The wait before the `failures`-th retry in a row (1 for the first failure): 5 s, doubling,
// at most 60 s.
std::chrono::seconds retry_delay(unsigned failures);

// Whether `url` is on the workspace whose first address is `workspace_url`: https (or the same
// scheme), the same port, and the same host or its www. form.
bool is_workspace_address(const std::string& workspace_url, const std::string& url);

class OfflineRecovery {
public:
    // What recovery needs of the shell: a web view by label, the theme of its window, and the
    // workspace address the web view was made with (nullopt when it shows no workspace).
    struct Services {
        std::function<host::Webview*(const std::string& webview_label)> webview;
        std::function<host::Theme(const std::string& webview_label)> theme;
        std::function<std::optional<std::string>(const std::string& webview_label)> workspace;
    };

    explicit OfflineRecovery(Services services) : m_services(std::move(services)) {}

    void on_load_failed(const host::LoadFailure& failure);
    void on_page_load(const std::string& webview_label, host::PageLoadKind kind,
                      const std::string& url);
    void on_network_changed(bool available);

    // The failed address the offline page stands for in this web view, while it is shown.
    [[nodiscard]] std::optional<std::string> showing(const std::string& webview_label) const;

private:
    struct State {
        unsigned failures = 0;
        // The address the offline page stands for while it is the current document (or a retry
        // from it is under way).
        std::optional<std::string> failed_url;
    };

    Services m_services;
    std::map<std::string, State, std::less<>> m_states;
};

} // namespace velta::app
