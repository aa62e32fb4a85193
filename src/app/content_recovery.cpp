/*
 * Chooses between reloading, the stopped page and ending the program, from a record kept per web
 * view. Page loads note that a document was shown and its address; each end of the content process
 * adds a time and is judged against that record.
 */
#include "app/content_recovery.hpp"

#include "assets/offline_page.hpp"

#include <algorithm>

namespace velta::app {

void ContentRecovery::on_page_load(const std::string& webview_label, host::PageLoadKind kind,
                                   const std::string& url) {
    // The stopped page's own load is left out, or last_url would name that page instead of the
    // user's document.
    if (kind == host::PageLoadKind::finished && url != assets::stopped_page_url) {
        State& state = m_states[webview_label];
        state.shown_a_document = true;
        state.last_url = url;
    }
}

void ContentRecovery::on_content_process_ended(const std::string& webview_label) {
    host::Webview* webview = m_services.webview(webview_label);
    if (webview == nullptr) {
        return;
    }
    State& state = m_states[webview_label];
    const auto now = m_services.now();
    // An end exactly 60 seconds old is dropped. Ends at 0, 30 and 59 seconds make three and stop
    // the reloading; at 0, 30 and 60 the first is gone, two remain and the page reloads.
    std::erase_if(state.ends, [&](Clock::time_point end) { return now - end >= window; });
    state.ends.push_back(now);
    if (state.ends.size() < ends_that_stop) {
        webview->reload();
        return;
    }
    if (!state.shown_a_document) {
        m_services.fatal("error while running VELTA: the web content process could not start (it "
                         "ended " +
                         std::to_string(state.ends.size()) + " times before showing a page)");
        return;
    }
    // A new episode begins with the user's Reload.
    state.ends.clear();
    webview->show_local_document(
        assets::render_stopped_page(state.last_url, m_services.theme(webview_label)),
        std::string(assets::stopped_page_url));
}

} // namespace velta::app
