#pragma once

// What follows the end of a web view's content process. One end reloads the page at once. Three
// within a minute after the page has shown a document put the shell's own page in its place,
// which says the page stopped and offers Reload, instead of reloading for ever. Three within a
// minute before any document was ever shown mean the content process cannot start at all: the
// program ends with the shell's own words.
//
// Main thread only.

#include "host/host.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velta::app {

class ContentRecovery {
public:
    using Clock = std::chrono::steady_clock;

    // How many ends within `window` stop the reloading.
    static constexpr std::size_t ends_that_stop = 3;
    static constexpr std::chrono::seconds window{60};

    struct Services {
        std::function<host::Webview*(const std::string& webview_label)> webview;
        std::function<host::Theme(const std::string& webview_label)> theme;
        std::function<Clock::time_point()> now;
        // Ends the program with `message` on standard error (status 101).
        std::function<void(const std::string& message)> fatal;
    };

    explicit ContentRecovery(Services services) : m_services(std::move(services)) {}

    void on_content_process_ended(const std::string& webview_label);
    void on_page_load(const std::string& webview_label, host::PageLoadKind kind,
                      const std::string& url);

private:
    struct State {
        bool shown_a_document = false;
        std::string last_url; // of the last document shown other than the stopped page
        std::vector<Clock::time_point> ends; // within the window, oldest first
    };

    Services m_services;
    std::map<std::string, State, std::less<>> m_states;
};

} // namespace velta::app
