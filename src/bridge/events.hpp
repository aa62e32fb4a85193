#pragma once

// Events between the shell and its pages: event names and targets, the scripts that register a
// listener in a page and deliver an emission to it, the process-wide event-id counter, and the
// shell-side registry (EventHub) that decides which listeners of which web view an emission
// reaches.
//
// Threads: everything here is pure and any-thread, except EventHub, whose registry locks per
// lookup or change, and whose listen/emit evaluate scripts and so run on the main thread.

#include "support/error.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velta::bridge {

// ---- Names ---------------------------------------------------------------------------------

// The page global that holds the page-side listener registry, and the delivery function the
// emission script calls (defined at document start by the page scripts).
inline constexpr std::string_view listeners_object_global =
    "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view listeners_function_global =
    "__internal_unstable_listeners_function_id__";

// Letters and digits in the Unicode sense (Alphabetic or Numeric), '-', '/', ':' and '_'; the
// empty name is valid. Text that is not UTF-8 is not a name. The rule also keeps names safe
// between the single quotes of the page scripts.
bool is_valid_event_name(std::string_view name);

inline constexpr std::string_view event_name_rule_text =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// ---- Targets -------------------------------------------------------------------------------

enum class TargetKind { any, any_label, app, window, webview, webview_window };

// Who listens, or whom an emission is for. `label` is meaningful only for the kinds that carry
// one (any_label, window, webview, webview_window) and empty otherwise.
struct EventTarget {
    TargetKind kind = TargetKind::any;
    std::string label;

    static EventTarget any() { return {}; }
    static EventTarget app() { return {TargetKind::app, {}}; }
    static EventTarget with_label(TargetKind kind, std::string label) {
        return {kind, std::move(label)};
    }
    bool operator==(const EventTarget&) const = default;
};

[[nodiscard]] bool target_has_label(TargetKind kind);
[[nodiscard]] std::string_view target_kind_name(TargetKind kind);

// Reads {"kind": ..., "label": ...}; the failure text describes the mismatch (it goes after
// the argument frame). A label given to a kind without one is ignored.
Result<EventTarget> decode_event_target(const nlohmann::json& value);

// The compact JSON text of a target: {"kind":"Window","label":"main"} or {"kind":"Any"}.
std::string event_target_json(const EventTarget& target);

// ---- Matching ------------------------------------------------------------------------------

// An emission to `emit_target` (the page's emit_to, and the shell's drag events). The kind
// "Any" reaches every listener; otherwise "Any" listeners always match and the rest follow the
// kind table, with equal labels.
bool emit_target_matches(const EventTarget& emit_target, const EventTarget& listener);

// The shell's window events: "Any", or "Window"/"WebviewWindow" with the window's label.
bool window_event_matches(std::string_view window_label, const EventTarget& listener);

// The shell's events of web views that are not the content of a web-view window: "Any", or
// "Webview"/"WebviewWindow" with the web view's label.
bool webview_event_matches(std::string_view webview_label, const EventTarget& listener);

// Which listeners of an event an emission reaches.
using ListenerFilter = std::function<bool(const EventTarget& listener)>;
ListenerFilter to_everybody();
ListenerFilter to_target(EventTarget target);
ListenerFilter to_window(std::string window_label);

// ---- Scripts -------------------------------------------------------------------------------

// Both run only in a document of `origin` (bridge/protocol.hpp, origin_guard_opening).

// Registers the listener `event_id` (target and handler) in the page-side registry, creating
// the registry and the event's entry when they are missing. `event` must follow the name rule.
std::string listen_script(std::string_view origin, std::string_view event,
                          const EventTarget& target, std::uint32_t handler, std::uint32_t event_id);

// Calls the page's delivery function with {event, payload} and the listener ids.
std::string emit_script(std::string_view origin, std::string_view event,
                        std::string_view payload_json, const std::vector<std::uint32_t>& ids);

// ---- Ids -----------------------------------------------------------------------------------

// The next id of the process-wide counter (0 first, one per listener, page or shell; wraps
// after 2^32). Any thread.
std::uint32_t next_event_id();

// ---- Registry ------------------------------------------------------------------------------

// What a listener of the shell's own receives.
struct ShellEvent {
    std::string_view name;
    std::string_view payload_json;
    std::uint32_t id = 0;
};

class EventHub {
public:
    // Hands `script` to the web view `webview_label`; fails when it cannot (the web view is
    // gone). Main thread.
    using Evaluate =
        std::function<Result<void>(const std::string& webview_label, std::string script)>;
    using ShellListener = std::function<void(const ShellEvent& event)>;

    explicit EventHub(Evaluate evaluate) : m_evaluate(std::move(evaluate)) {}

    // A page listener of the web view `webview_label`, registered by a document of `origin`
    // (its location.origin): sends the listen script there and, when that worked, records the
    // listener. Returns its new id. Main thread.
    Result<std::uint32_t> listen(const std::string& webview_label, const std::string& origin,
                                 const std::string& event, const EventTarget& target,
                                 std::uint32_t handler);

    // Forgets the listener `event_id` of `event` in every web view; unknown names and ids are
    // ignored. The page is not told. Any thread.
    void unlisten(const std::string& event, std::uint32_t event_id);

    // Sends the emission script to every web view with listeners of `event` (the ids that
    // `filter` lets through, possibly none), one script for each origin that registered them,
    // which runs only in a document of that origin; then runs the shell's own matching
    // listeners. Web views without listeners of the event get nothing. Main thread.
    void emit(const std::string& event, std::string_view payload_json,
              const ListenerFilter& filter);

    // Whether some web view holds a page listener of `event` that `filter` lets through.
    // Any thread.
    [[nodiscard]] bool page_listens(const std::string& event, const ListenerFilter& filter) const;

    // A listener of the shell's own: it takes an id from the same counter and never reaches a
    // page. Any thread; the listener runs on the emitting (main) thread.
    std::uint32_t listen_in_shell(const std::string& event, EventTarget target,
                                  ShellListener listener);
    void unlisten_in_shell(std::uint32_t event_id);

private:
    struct PageListener {
        EventTarget target;
        std::uint32_t id = 0;
        std::string origin; // of the document that registered it
    };
    struct OwnListener {
        std::string event;
        EventTarget target;
        std::uint32_t id = 0;
        std::shared_ptr<ShellListener> run;
    };

    Evaluate m_evaluate;
    mutable std::mutex m_mutex;
    // web view label -> event name -> listeners
    std::map<std::string, std::map<std::string, std::vector<PageListener>, std::less<>>,
             std::less<>>
        m_pages;
    std::vector<OwnListener> m_own;
};

} // namespace velta::bridge
