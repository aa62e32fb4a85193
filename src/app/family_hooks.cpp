/*
 * Passes each event of the loop to the registered families, one after another in registry order.
 * Most hooks simply reach every family; navigation stops at the first refusal, and page_scripts
 * gathers results. The class keeps no record of events, only the registry and the presence test.
 */
#include "app/family_hooks.hpp"

#include "support/main_thread.hpp"

namespace velta::app {

// The registry is held by reference: it must outlive this object, and families registered after
// construction are reached too.
FamilyHooks::FamilyHooks(const bridge::FamilyRegistry& families, WebviewPresent webview_present)
    : m_families(families), m_webview_present(std::move(webview_present)) {}

void FamilyHooks::ready() const {
    VELTA_ASSERT_MAIN_THREAD();
    for (const auto& family : m_families.families()) {
        family->on_ready();
    }
}

void FamilyHooks::window_event(const host::WindowEvent& event) const {
    VELTA_ASSERT_MAIN_THREAD();
    for (const auto& family : m_families.families()) {
        family->on_window_event(event);
    }
}

host::NavigationDecision FamilyHooks::navigation(const std::string& webview_label,
                                                 const std::string& url) const {
    VELTA_ASSERT_MAIN_THREAD();
    if (!m_webview_present(webview_label)) {
        return host::NavigationDecision::allow;
    }
    // With three families where the second cancels, the first has already been asked and the third
    // never is. A family therefore cannot count on seeing every navigation.
    for (const auto& family : m_families.families()) {
        if (family->on_navigation(webview_label, url) == host::NavigationDecision::cancel) {
            return host::NavigationDecision::cancel;
        }
    }
    return host::NavigationDecision::allow;
}

void FamilyHooks::page_load(const std::string& webview_label, host::PageLoadKind kind,
                            const std::string& url) const {
    VELTA_ASSERT_MAIN_THREAD();
    for (const auto& family : m_families.families()) {
        family->on_page_load(webview_label, kind, url);
    }
}

void FamilyHooks::drag(const host::DragEvent& event) const {
    VELTA_ASSERT_MAIN_THREAD();
    for (const auto& family : m_families.families()) {
        family->on_drag(event);
    }
}

// Nothing is returned, so one family cannot keep the key from the next.
void FamilyHooks::unhandled_key(const std::string& webview_label, std::uint32_t modifiers,
                                const std::string& key) const {
    VELTA_ASSERT_MAIN_THREAD();
    for (const auto& family : m_families.families()) {
        family->on_unhandled_key(webview_label, modifiers, key);
    }
}

// There is no early stop: a refusal is carried in the request itself, and later families still see
// it. The caller reads the outcome afterwards.
void FamilyHooks::exit_requested(bridge::ExitRequest& request) const {
    VELTA_ASSERT_MAIN_THREAD();
    for (const auto& family : m_families.families()) {
        family->on_exit_requested(request);
    }
}

// The order is that of registration, not its reverse, so a family registered early hears of the
// exit before those that follow it.
void FamilyHooks::exit() const {
    VELTA_ASSERT_MAIN_THREAD();
    for (const auto& family : m_families.families()) {
        family->on_exit();
    }
}

std::vector<std::string> FamilyHooks::page_scripts(std::string_view os_name) const {
    std::vector<std::string> scripts;
    for (const auto& family : m_families.families()) {
        // Skipping empty scripts means a position in the result does not tell which family it came
        // from; the relative order is kept.
        if (std::string script = family->page_script(os_name); !script.empty()) {
            scripts.push_back(std::move(script));
        }
    }
    return scripts;
}

} // namespace velta::app
