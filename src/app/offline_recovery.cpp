/*
 * Shows the offline page when a workspace address fails to load and brings the workspace back
 * later. Each web view has an entry from its first such failure until a workspace page finishes
 * loading; it holds the failure count, which sets the retry delay, and the failed address, which
 * is set only while the offline page stands in. A returning network reloads just the views that
 * have that address.
 */
#include "app/offline_recovery.hpp"

#include "assets/offline_page.hpp"
#include "web/url.hpp"

#include <algorithm>

namespace velta::app {

// Doubles from 5 seconds per further failure: 1 gives 5, 2 gives 10, 3 gives 20, 4 gives 40, and 5
// reaches 80, cut to 60. The loop ends once the cap is reached, so a large count cannot overflow
// the delay.
std::chrono::seconds retry_delay(unsigned failures) {
    constexpr std::chrono::seconds first{5};
    constexpr std::chrono::seconds cap{60};
    std::chrono::seconds delay = first;
    for (unsigned i = 1; i < failures && delay < cap; ++i) {
        delay *= 2;
    }
    return std::min(delay, cap);
}

bool is_workspace_address(const std::string& workspace_url, const std::string& url) {
    auto workspace = web::parse_url(workspace_url);
    auto candidate = web::parse_url(url);
    if (!workspace || !candidate || !workspace->host || !candidate->host ||
        workspace->scheme != candidate->scheme || workspace->port != candidate->port) {
        return false;
    }
    const std::string& host = *workspace->host;
    return *candidate->host == host || *candidate->host == "www." + host;
}

void OfflineRecovery::on_load_failed(const host::LoadFailure& failure) {
    const auto workspace = m_services.workspace(failure.webview_label);
    if (!workspace || !is_workspace_address(*workspace, failure.url)) {
        return;
    }
    host::Webview* webview = m_services.webview(failure.webview_label);
    if (webview == nullptr) {
        return;
    }
    // Reached only for a view that still exists, so a closed one gains no entry here. The count
    // goes up before retry_delay reads it, so the first failure waits 5 seconds.
    State& state = m_states[failure.webview_label];
    ++state.failures;
    state.failed_url = failure.url;
    webview->show_local_document(
        assets::render_offline_page({.reason = failure.reason,
                                     .failed_url = failure.url,
                                     .detail = failure.message,
                                     .retry_in = retry_delay(state.failures),
                                     .theme = m_services.theme(failure.webview_label)}),
        std::string(assets::offline_page_url));
}

void OfflineRecovery::on_page_load(const std::string& webview_label, host::PageLoadKind kind,
                                   const std::string& url) {
    auto it = m_states.find(webview_label);
    // The offline page's own load events must not clear the address that on_load_failed has just
    // stored.
    if (it == m_states.end() || url == assets::offline_page_url) {
        return;
    }
    // Another document took the offline page's place.
    it->second.failed_url.reset();
    // Only a finished workspace load forgets the count. A load still under way, or a page
    // elsewhere, keeps it, so the next failure waits longer.
    if (kind == host::PageLoadKind::finished) {
        const auto workspace = m_services.workspace(webview_label);
        if (workspace && is_workspace_address(*workspace, url)) {
            m_states.erase(it);
        }
    }
}

void OfflineRecovery::on_network_changed(bool available) {
    if (!available) {
        return;
    }
    for (const auto& [label, state] : m_states) {
        // This entry remains only for its count; another document is showing and must not be
        // replaced.
        if (!state.failed_url) {
            continue;
        }
        if (host::Webview* webview = m_services.webview(label)) {
            webview->load(*state.failed_url);
        }
    }
}

std::optional<std::string> OfflineRecovery::showing(const std::string& webview_label) const {
    auto it = m_states.find(webview_label);
    // Empty both without an entry and when another document has replaced the offline page.
    return it == m_states.end() ? std::nullopt : it->second.failed_url;
}

} // namespace velta::app
