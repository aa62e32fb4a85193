/*
 * Carries events between the shell and the documents in its web views, by building JavaScript text
 * and keeping a registry of who listens. EventHub::listen takes an id, has the page store the
 * listener under it, then records the same id here; emit picks ids through a ListenerFilter and
 * sends them to the page with the payload. Page and shell listeners share one id counter and one
 * mutex, which is released before scripts or listeners run.
 */
#include "bridge/events.hpp"

#include "bridge/protocol.hpp"
#include "support/json.hpp"

// Must come before pcre2.h: it makes plain names such as pcre2_compile stand for the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <pcre2.h>
#include <utility>

namespace velta::bridge {

namespace {

// Compiled once; a compiled pattern may be shared between threads, match data may not.
class NameMatcher {
public:
    NameMatcher() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // \z, not $: "$" would also accept a name that ends in a line feed.
        constexpr std::string_view pattern = R"(^[\p{Alphabetic}\p{N}\-/:_]*\z)";
        // A failed compile leaves m_code null, and matches then refuses every name it is given.
        m_code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF, &error, &offset, nullptr));
    }

    [[nodiscard]] bool matches(std::string_view text) const {
        if (!m_code) {
            return false;
        }
        // Sized from the pattern, which has no groups, so a match returns 1; no match or invalid
        // UTF-8 gives a negative number.
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(m_code.get(), nullptr), &pcre2_match_data_free);
        if (!data) {
            return false;
        }
        // The match checks the subject's UTF-8 first and fails on invalid text. (Matching
        // invalid text in segments instead would let "\z" match before a bad byte.)
        return pcre2_match(m_code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                           0, data.get(), nullptr) > 0;
    }

private:
    struct Free {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    std::unique_ptr<pcre2_code, Free> m_code;
};

struct KindName {
    TargetKind kind;
    std::string_view name;
};

// Read in both directions, by text and by kind. The order here is also the order in which the
// unknown-variant failure lists the names.
constexpr std::array<KindName, 6> kind_names{{
    {TargetKind::any, "Any"},
    {TargetKind::any_label, "AnyLabel"},
    {TargetKind::app, "App"},
    {TargetKind::window, "Window"},
    {TargetKind::webview, "Webview"},
    {TargetKind::webview_window, "WebviewWindow"},
}};

std::atomic<std::uint32_t> event_id_counter{0};

} // namespace

// An empty name passes on the ASCII path, since all_of is true for an empty range. The cast
// matters because a signed char would make bytes from 0x80 up negative, and so seemingly ASCII.
bool is_valid_event_name(std::string_view name) {
    // Most names are ASCII; the Unicode classes are consulted only when needed.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '/' || c == ':' || c == '_';
        });
    }
    static const NameMatcher matcher;
    return matcher.matches(name);
}

bool target_has_label(TargetKind kind) {
    return kind != TargetKind::any && kind != TargetKind::app;
}

std::string_view target_kind_name(TargetKind kind) {
    for (const auto& entry : kind_names) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "Any";
}

Result<EventTarget> decode_event_target(const nlohmann::json& value) {
    if (!value.is_object()) {
        return fail(std::string("invalid type: ") + value.type_name() +
                    ", expected an object with `kind`");
    }
    auto kind_it = value.find("kind");
    if (kind_it == value.end()) {
        return fail("missing field `kind`");
    }
    if (!kind_it->is_string()) {
        return fail(std::string("invalid type: ") + kind_it->type_name() +
                    ", expected a string naming the target kind");
    }
    const auto& kind_text = kind_it->get_ref<const std::string&>();
    const auto* entry = std::find_if(kind_names.begin(), kind_names.end(),
                                     [&](const KindName& k) { return k.name == kind_text; });
    if (entry == kind_names.end()) {
        std::string text = "unknown variant `" + kind_text + "`, expected one of ";
        for (std::size_t i = 0; i < kind_names.size(); ++i) {
            text.append(i == 0 ? "`" : ", `").append(kind_names[i].name).append("`");
        }
        return fail(std::move(text));
    }
    // Kinds without a label return before `label` is read, so even a wrong type there is no
    // failure: {"kind":"App","label":5} decodes to App with an empty label.
    EventTarget target{entry->kind, {}};
    if (!target_has_label(target.kind)) {
        return target;
    }
    auto label_it = value.find("label");
    if (label_it == value.end()) {
        return fail("missing field `label`");
    }
    if (!label_it->is_string()) {
        return fail(std::string("invalid type: ") + label_it->type_name() + ", expected a string");
    }
    target.label = label_it->get<std::string>();
    return target;
}

std::string event_target_json(const EventTarget& target) {
    std::string text = "{\"kind\":\"";
    text.append(target_kind_name(target.kind)).append("\"");
    // The kind comes from the fixed table and needs no escaping; the label is free text, so
    // json_quote supplies its quotes and escapes.
    if (target_has_label(target.kind)) {
        text.append(",\"label\":").append(json_quote(target.label));
    }
    text.push_back('}');
    return text;
}

// An emission to AnyLabel "main" reaches Window, Webview, WebviewWindow and AnyLabel listeners
// labelled "main"; one to Window "main" reaches Window and AnyLabel listeners with that label, but
// not Webview "main".
bool emit_target_matches(const EventTarget& emit_target, const EventTarget& listener) {
    if (emit_target.kind == TargetKind::any || listener.kind == TargetKind::any) {
        return true;
    }
    switch (emit_target.kind) {
    case TargetKind::app:
        return listener.kind == TargetKind::app;
    case TargetKind::any_label:
        return target_has_label(listener.kind) && listener.label == emit_target.label;
    case TargetKind::window:
    case TargetKind::webview:
    case TargetKind::webview_window:
        return (listener.kind == emit_target.kind || listener.kind == TargetKind::any_label) &&
               listener.label == emit_target.label;
    case TargetKind::any:
        break;
    }
    return true;
}

// Narrower than emit_target_matches: an AnyLabel listener is not reached here, even when its label
// equals the window's.
bool window_event_matches(std::string_view window_label, const EventTarget& listener) {
    return listener.kind == TargetKind::any ||
           ((listener.kind == TargetKind::window || listener.kind == TargetKind::webview_window) &&
            listener.label == window_label);
}

bool webview_event_matches(std::string_view webview_label, const EventTarget& listener) {
    return listener.kind == TargetKind::any ||
           ((listener.kind == TargetKind::webview || listener.kind == TargetKind::webview_window) &&
            listener.label == webview_label);
}

ListenerFilter to_everybody() {
    return [](const EventTarget&) { return true; };
}

ListenerFilter to_target(EventTarget target) {
    return [target = std::move(target)](const EventTarget& listener) {
        return emit_target_matches(target, listener);
    };
}

ListenerFilter to_window(std::string window_label) {
    return [label = std::move(window_label)](const EventTarget& listener) {
        return window_event_matches(label, listener);
    };
}

std::string listen_script(std::string_view origin, std::string_view event,
                          const EventTarget& target, std::uint32_t handler,
                          std::uint32_t event_id) {
    const std::string reg(listeners_object_global);
    const std::string name(event);
    std::string s = origin_guard_opening(origin);
    s.reserve(s.size() + 640 + 3 * name.size());
    s += " (function () {\n";
    s += "  if (window['" + reg + "'] === void 0) {\n";
    // Object.create(null) has no inherited keys; with a plain object, an event called
    // "constructor" would look already registered and get no entry of its own.
    s += "    Object.defineProperty(window, '" + reg + "', { value: Object.create(null) });\n";
    s += "  }\n";
    s += "  if (window['" + reg + "']['" + name + "'] === void 0) {\n";
    s += "    Object.defineProperty(window['" + reg + "'], '" + name +
         "', { value: Object.create(null) });\n";
    s += "  }\n";
    s += "  const eventListeners = window['" + reg + "']['" + name + "']\n";
    s += "  const listener = {\n";
    s += "    target: " + event_target_json(target) + ",\n";
    s += "    handlerId: " + std::to_string(handler) + "\n";
    s += "  };\n";
    // Keyed by the event id, the same number emit_script sends later. `configurable` lets page
    // code delete the entry; a property defined without it cannot be deleted.
    s += "  Object.defineProperty(eventListeners, '" + std::to_string(event_id) +
         "', { value: listener, configurable: true });\n";
    s += "})()";
    s += origin_guard_closing;
    return s;
}

// Name and payload go into the script unescaped: the name must follow the name rule and the
// payload must be finished JSON text. Ids 3 and 7 become `[3,7]`, no ids `[]`. In a page that
// lacks the delivery function, `fn && fn(...)` does nothing.
std::string emit_script(std::string_view origin, std::string_view event,
                        std::string_view payload_json, const std::vector<std::uint32_t>& ids) {
    std::string s = origin_guard_opening(origin);
    s.append(" (function () { const fn = window['");
    s.append(listeners_function_global).append("']; fn && fn({event: '");
    s.append(event).append("', payload: ").append(payload_json).append("}, [");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0) {
            s.push_back(',');
        }
        s += std::to_string(ids[i]);
    }
    s.append("]) })()").append(origin_guard_closing);
    return s;
}

std::uint32_t next_event_id() {
    // Relaxed order is enough: callers need distinct numbers, and no other data is published
    // through the counter.
    return event_id_counter.fetch_add(1, std::memory_order_relaxed);
}

Result<std::uint32_t> EventHub::listen(const std::string& webview_label, const std::string& origin,
                                       const std::string& event, const EventTarget& target,
                                       std::uint32_t handler) {
    // Taken first because the script carries the id. When the script cannot be sent, the number is
    // skipped and nothing is recorded.
    const std::uint32_t id = next_event_id();
    if (auto sent = m_evaluate(webview_label, listen_script(origin, event, target, handler, id));
        !sent) {
        return std::unexpected(sent.error());
    }
    std::lock_guard lock(m_mutex);
    m_pages[webview_label][event].push_back({target, id, origin});
    return id;
}

// The id does not say which web view holds it, so each one is searched. Dropping an emptied event
// erases from the inner map only, which leaves the outer loop's iterator valid.
void EventHub::unlisten(const std::string& event, std::uint32_t event_id) {
    std::lock_guard lock(m_mutex);
    for (auto& [label, events] : m_pages) {
        auto it = events.find(event);
        if (it == events.end()) {
            continue;
        }
        std::erase_if(it->second, [&](const PageListener& l) { return l.id == event_id; });
        if (it->second.empty()) {
            events.erase(it);
        }
    }
}

// Copies labels, origins, ids and shell listeners under the lock, then delivers from the copies,
// so a listener added during delivery waits for the next emission. `filter` is called with the
// mutex held and must not call back into this hub.
void EventHub::emit(const std::string& event, std::string_view payload_json,
                    const ListenerFilter& filter) {
    struct Delivery {
        std::string webview_label;
        std::string origin;
        std::vector<std::uint32_t> ids;
    };
    std::vector<Delivery> deliveries;
    std::vector<std::pair<std::uint32_t, std::shared_ptr<ShellListener>>> own;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [label, events] : m_pages) {
            auto it = events.find(event);
            if (it == events.end()) {
                continue;
            }
            // One delivery per origin, in the order the origins first registered; nearly
            // always there is one.
            const std::size_t first = deliveries.size();
            // Searching from `first` keeps web views with the same origin apart. Within one web
            // view, listeners 3 and 5 from origin A and 4 from B give two deliveries: A with 3 and
            // 5, B with 4.
            for (const auto& listener : it->second) {
                auto delivery = std::find_if(
                    deliveries.begin() + static_cast<std::ptrdiff_t>(first), deliveries.end(),
                    [&](const Delivery& d) { return d.origin == listener.origin; });
                if (delivery == deliveries.end()) {
                    // Added before the filter is asked, so an origin whose listeners are all
                    // filtered out still gets a script, with an empty id list.
                    deliveries.push_back({label, listener.origin, {}});
                    delivery = deliveries.end() - 1;
                }
                if (filter(listener.target)) {
                    delivery->ids.push_back(listener.id);
                }
            }
        }
        for (const auto& listener : m_own) {
            if (listener.event == event && filter(listener.target)) {
                // Sharing the callable keeps it alive if its listener is removed, even by itself,
                // while it runs.
                own.emplace_back(listener.id, listener.run);
            }
        }
    }
    // Outside the lock: a page or shell listener may listen or unlisten in turn.
    for (const auto& delivery : deliveries) {
        // A web view on its way out misses the event; nobody is left to tell.
        (void)m_evaluate(delivery.webview_label,
                         emit_script(delivery.origin, event, payload_json, delivery.ids));
    }
    // The event holds views of the caller's text; a listener that needs the name or payload after
    // it returns must copy them.
    for (const auto& [id, run] : own) {
        (*run)(ShellEvent{event, payload_json, id});
    }
}

// Stops at the first match and does not consider the shell's own listeners. `filter` runs under
// the lock here too.
bool EventHub::page_listens(const std::string& event, const ListenerFilter& filter) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [label, events] : m_pages) {
        auto it = events.find(event);
        if (it != events.end() &&
            std::any_of(it->second.begin(), it->second.end(),
                        [&](const PageListener& l) { return filter(l.target); })) {
            return true;
        }
    }
    return false;
}

std::uint32_t EventHub::listen_in_shell(const std::string& event, EventTarget target,
                                        ShellListener listener) {
    const std::uint32_t id = next_event_id();
    std::lock_guard lock(m_mutex);
    m_own.push_back(
        {event, std::move(target), id, std::make_shared<ShellListener>(std::move(listener))});
    return id;
}

// An emission that has already copied the listener still runs it after this returns, so whatever
// the callable uses must stay valid until that emission ends.
void EventHub::unlisten_in_shell(std::uint32_t event_id) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_own, [&](const OwnListener& l) { return l.id == event_id; });
}

} // namespace velta::bridge
