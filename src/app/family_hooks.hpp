#pragma once

// The loop's hooks handed to the registered families: each walks the registry in registration
// order. Main thread (the registry is read-only once the loop runs).

#include "bridge/family.hpp"
#include "host/host.hpp"
#include "host/webview.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velta::app {

class FamilyHooks {
public:
    // Whether the web view `webview_label` is still there.
    using WebviewPresent = std::function<bool(const std::string& webview_label)>;

    FamilyHooks(const bridge::FamilyRegistry& families, WebviewPresent webview_present);

    void ready() const;
    void window_event(const host::WindowEvent& event) const;
    // Allowed unless a family refuses; the first refusal cancels and the later families are not
    // asked. A web view that is gone (its window on the way out) is not second-guessed: allowed,
    // and no family is asked.
    [[nodiscard]] host::NavigationDecision navigation(const std::string& webview_label,
                                                      const std::string& url) const;
    void page_load(const std::string& webview_label, host::PageLoadKind kind,
                   const std::string& url) const;
    void drag(const host::DragEvent& event) const;
    void unhandled_key(const std::string& webview_label, std::uint32_t modifiers,
                       const std::string& key) const;
    void exit_requested(bridge::ExitRequest& request) const;
    void exit() const;

    // The families' page scripts, the empty ones left out.
    [[nodiscard]] std::vector<std::string> page_scripts(std::string_view os_name) const;

private:
    const bridge::FamilyRegistry& m_families;
    WebviewPresent m_webview_present;
};

} // namespace velta::app
