/*
 * Joins the page's event commands and the host's window and drag events to one EventHub. The
 * constructor builds the hub around a sender that runs scripts in web views found by label, then
 * registers the commands, which read their arguments first and touch the hub only if all of them
 * are good. Window events arrive through the listener that initialise installs, or directly
 * through raise_window_event, and both end in raise, which picks an event name, a JSON payload and
 * a filter. Drag events come in through on_drag. The hub is held by shared pointer because
 * listeners and posted tasks can outlast the family.
 */
#include "commands/event_family.hpp"

#include "bridge/arguments.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::EventHub;
using bridge::EventTarget;
using bridge::Invocation;
using bridge::TargetKind;

// The event name argument: a string that follows the naming rule.
Result<std::string> event_argument(const Invocation& call) {
    auto event = bridge::required_argument<std::string>(call, "event");
    if (!event) {
        return event;
    }
    if (!bridge::is_valid_event_name(*event)) {
        return fail(
            bridge::invalid_args_text("event", call.command(), bridge::event_name_rule_text));
    }
    return event;
}

// The target is read as raw JSON and decoded in a second step, so that a shape the decoder rejects
// is reported like any other bad argument, with the command and the argument named around the
// decoder's own message.
Result<EventTarget> target_argument(const Invocation& call) {
    auto value = bridge::required_argument<nlohmann::json>(call, "target");
    if (!value) {
        return failure_of(value);
    }
    auto target = bridge::decode_event_target(*value);
    if (!target) {
        return fail(bridge::invalid_args_text("target", call.command(), target.error().message));
    }
    return target;
}

// The payload's compact JSON text; "null" when there is none.
Result<std::string> payload_argument(const Invocation& call) {
    auto payload = bridge::optional_argument<nlohmann::json>(call, "payload");
    if (!payload) {
        return failure_of(payload);
    }
    // Two layers are checked: the result says whether the argument could be read, the optional
    // inside it whether it was given. The hub takes JSON text, so a missing payload has to become
    // a real JSON value and not an empty string.
    if (!*payload) {
        return std::string("null");
    }
    return write_json(**payload);
}

// The answer of a command whose work ran on the main thread.
template <typename T>
BridgeAnswer answer_of(Result<Result<T>> outcome) {
    // The outer result tells whether the work could be run on the main thread, the inner one
    // whether the work itself succeeded. Either failure becomes the command's failure.
    if (!outcome) {
        return failure_of(outcome);
    }
    if (!*outcome) {
        return failure_of(*outcome);
    }
    // A void result has no value to dereference, so this must be decided at compile time; such
    // commands answer with JSON null.
    if constexpr (std::is_void_v<T>) {
        return BridgeAnswer::json(nullptr);
    } else {
        return BridgeAnswer::json(**outcome);
    }
}

std::string size_payload(const host::PhysicalSize& size) {
    return "{\"width\":" + std::to_string(size.width) +
           ",\"height\":" + std::to_string(size.height) + "}";
}

// Compact text; bytes that are not UTF-8 (a file name can hold any) become U+FFFD.
std::string payload_text(const nlohmann::ordered_json& payload) {
    // With the library's default handler, dump would throw on invalid UTF-8. The indent of -1
    // keeps the text on one line.
    return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The label alone is not enough: a listener counts only if its target is of the window or
// webview_window kind. For the window "main", a window listener on "settings" or a listener of
// another kind on "main" does not hold the close.
bool holds_close_request(const EventHub& hub, const std::string& window_label) {
    return hub.page_listens(std::string(builtin_event::close_requested),
                            [&window_label](const EventTarget& listener) {
                                return (listener.kind == TargetKind::window ||
                                        listener.kind == TargetKind::webview_window) &&
                                       listener.label == window_label;
                            });
}

void emit_builtin(EventHub& hub, std::string_view name, std::string_view payload,
                  const bridge::ListenerFilter& filter) {
    hub.emit(std::string(name), payload, filter);
}

// Takes the shared pointer and not a plain reference because the created case posts a task that
// needs the hub after this call has returned. Payloads must be JSON text, hence "null" for events
// that carry no data.
void raise(const std::shared_ptr<EventHub>& shared, bridge::ShellServices& shell,
           const host::WindowEvent& event) {
    EventHub& hub = *shared;
    namespace names = builtin_event;
    const auto window_rule = bridge::to_window(event.label);
    switch (event.kind) {
    case host::WindowEventKind::created: {
        const std::string payload = "{\"label\":" + json_quote(event.label) + "}";
        emit_builtin(hub, names::window_created, payload, bridge::to_everybody());
        // The shell makes the web view right after the window, in the same turn.
        shell.host().post([&shell, shared, label = event.label, payload] {
            // Looked up when the task runs, so a window that has no web view by then raises no
            // webview_created. The label and payload are copied into the task because the event is
            // only borrowed for this call.
            if (shell.webview(label) != nullptr) {
                emit_builtin(*shared, names::webview_created, payload, bridge::to_everybody());
            }
        });
        return;
    }
    case host::WindowEventKind::resized:
        emit_builtin(hub, names::resize, size_payload(event.size), window_rule);
        return;
    case host::WindowEventKind::moved:
        emit_builtin(hub, names::move,
                     "{\"x\":" + std::to_string(event.position.x) +
                         ",\"y\":" + std::to_string(event.position.y) + "}",
                     window_rule);
        return;
    case host::WindowEventKind::close_requested:
        emit_builtin(hub, names::close_requested, "null", window_rule);
        return;
    case host::WindowEventKind::destroyed:
        emit_builtin(hub, names::destroyed, "null", window_rule);
        return;
    case host::WindowEventKind::focused:
        emit_builtin(hub, names::focus, "null", window_rule);
        return;
    case host::WindowEventKind::blurred:
        emit_builtin(hub, names::blur, "null", window_rule);
        return;
    case host::WindowEventKind::scale_factor_changed: {
        // The library reads a braced list of string-led pairs as an object, and the ordered type
        // keeps the keys as written: a scale factor of 1.5 gives scaleFactor 1.5 first, then size
        // with width and height.
        const nlohmann::ordered_json payload{
            {"scaleFactor", event.scale_factor},
            {"size", {{"width", event.size.width}, {"height", event.size.height}}}};
        emit_builtin(hub, names::scale_change, payload_text(payload), window_rule);
        return;
    }
    case host::WindowEventKind::theme_changed:
        // The inner quotes belong to the payload, which must be a JSON string. Any theme other
        // than dark is reported as light.
        emit_builtin(hub, names::theme_changed,
                     event.theme == host::Theme::dark ? "\"dark\"" : "\"light\"", window_rule);
        return;
    }
}

} // namespace

EventFamily::EventFamily(bridge::ShellServices& shell)
    : m_shell(shell), m_hub(std::make_shared<EventHub>(
                          [&shell](const std::string& label, std::string script) -> Result<void> {
                              // Found by label on each send and never stored, so a web view that
                              // has gone gives an error here instead of a dangling pointer.
                              host::Webview* view = shell.webview(label);
                              if (view == nullptr) {
                                  return fail("the web view `" + label + "` does not exist");
                              }
                              view->evaluate_script(std::move(script));
                              return {};
                          })) {
    // The registry and the web views are main-thread data; run_on_main keeps these correct
    // whichever way the commands are run.
    auto& services = m_shell;
    // The command handlers below capture this reference and do not keep the hub alive, so they
    // must not run once the hub has been released.
    EventHub& hub = *m_hub;
    m_commands
        .add("listen", bridge::RunMode::immediate,
             [&services, &hub](Invocation& call) -> BridgeAnswer {
                 auto args = bridge::read_arguments(call, event_argument, target_argument,
                                                    bridge::arg<std::uint32_t>("handler"));
                 if (!args) {
                     return failure_of(args);
                 }
                 return answer_of(bridge::run_on_main(services, [&] {
                     // Unpacked inside the lambda from the borrowed args; borrowing works because
                     // the result is returned before the handler ends.
                     const auto& [event, target, handler] = *args;
                     // The listening view's label and origin come from the call, not from the
                     // page's arguments; the page chooses only the event, the target and the
                     // handler number.
                     return hub.listen(call.webview_label(), call.request().document_origin, event,
                                       target, handler);
                 }));
             })
        .add("unlisten", bridge::RunMode::immediate,
             [&hub](Invocation& call) -> BridgeAnswer {
                 auto args = bridge::read_arguments(call, event_argument,
                                                    bridge::arg<std::uint32_t>("eventId"));
                 if (!args) {
                     return failure_of(args);
                 }
                 const auto& [event, id] = *args;
                 hub.unlisten(event, id);
                 return BridgeAnswer::json(nullptr);
             })
        .add("emit", bridge::RunMode::immediate,
             [&services, &hub](Invocation& call) -> BridgeAnswer {
                 auto args = bridge::read_arguments(call, event_argument, payload_argument);
                 if (!args) {
                     return failure_of(args);
                 }
                 return answer_of(bridge::run_on_main(services, [&]() -> Result<void> {
                     const auto& [event, payload] = *args;
                     hub.emit(event, payload, bridge::to_everybody());
                     return {};
                 }));
             })
        .add("emit_to", bridge::RunMode::immediate,
             [&services, &hub](Invocation& call) -> BridgeAnswer {
                 auto args = bridge::read_arguments(call, target_argument, event_argument,
                                                    payload_argument);
                 if (!args) {
                     return failure_of(args);
                 }
                 return answer_of(bridge::run_on_main(services, [&]() -> Result<void> {
                     // The names follow the order of the readers passed above, target first, so
                     // the two lists must change together.
                     const auto& [target, event, payload] = *args;
                     hub.emit(event, payload, bridge::to_target(target));
                     return {};
                 }));
             });
}

Result<void> EventFamily::initialise(bridge::ShellServices& /*shell*/) {
    // The listener holds the registry itself, so it stays safe to call after the family is
    // gone; the shell outlives its window manager's listeners.
    std::shared_ptr<EventHub> hub = m_hub;
    bridge::ShellServices& shell = m_shell;
    m_shell.windows().add_listener(
        [hub, &shell](const host::WindowEvent& event) { raise(hub, shell, event); });
    // The hub is asked at each query, so the answer follows the listeners registered at that
    // moment.
    m_shell.windows().set_close_hold(
        [hub](const std::string& label) { return holds_close_request(*hub, label); });
    return {};
}

bool EventFamily::holds_close(const std::string& window_label) const {
    return holds_close_request(*m_hub, window_label);
}

// Takes the same path as the listener from initialise, so an event delivered both ways is emitted
// twice.
void EventFamily::raise_window_event(const host::WindowEvent& event) {
    raise(m_hub, m_shell, event);
}

void EventFamily::on_drag(const host::DragEvent& event) {
    // The web view fills its window, so a drag is an event of the window's label as a whole
    // (any target bound to it), not of the window alone.
    const auto filter =
        bridge::to_target(EventTarget::with_label(TargetKind::any_label, event.window_label));
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    // Enter and drop carry paths and position, over carries the position alone, and leave adds
    // nothing.
    switch (event.kind) {
    case host::DragKind::enter:
    case host::DragKind::drop:
        payload["paths"] = event.paths;
        [[fallthrough]];
    case host::DragKind::over:
        payload["position"] = {{"x", event.x}, {"y", event.y}};
        break;
    case host::DragKind::leave:
        break;
    }
    // This starting value is what the leave case sends; the other kinds replace it.
    std::string_view name = builtin_event::drag_leave;
    switch (event.kind) {
    case host::DragKind::enter:
        name = builtin_event::drag_enter;
        break;
    case host::DragKind::over:
        name = builtin_event::drag_over;
        break;
    case host::DragKind::drop:
        name = builtin_event::drag_drop;
        break;
    case host::DragKind::leave:
        break;
    }
    // For leave the payload is still an empty object, so null is sent in its place.
    const std::string text =
        event.kind == host::DragKind::leave ? std::string("null") : payload_text(payload);
    m_hub->emit(std::string(name), text, filter);
}

// The family keeps a reference to the shell, which must outlive it. Window events are not hooked
// up until initialise is called.
std::unique_ptr<bridge::CommandFamily> make_event_family(bridge::ShellServices& shell) {
    return std::make_unique<EventFamily>(shell);
}

} // namespace velta::commands
