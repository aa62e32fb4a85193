/*
 * Answers the page's questions about windows, web views, monitors and the pointer as JSON. A
 * working command runs as a task: arguments are decoded there, the read is handed to the main
 * thread, and its outcome becomes the reply. Simple window reads come from two tables of names and
 * functions, one for reads that cannot fail and one for values that may be unknown. Vocabulary
 * commands that are neither granted by default nor carried out get a failing stub, added last
 * because names already in the table are skipped.
 */
#include "commands/window_family.hpp"

#include "bridge/acl/catalogue.hpp"
#include "bridge/arguments.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;
using bridge::RunMode;
using bridge::ShellServices;
using Json = nlohmann::ordered_json;

// ---- Value shapes ---------------------------------------------------------------------------

Json size_json(const host::PhysicalSize& size) {
    // The JSON type keeps insertion order, so the keys go out as written here: width, then height.
    Json out;
    out["width"] = size.width;
    out["height"] = size.height;
    return out;
}

Json position_json(const host::PhysicalPosition& position) {
    Json out;
    out["x"] = position.x;
    out["y"] = position.y;
    return out;
}

Json rect_json(const host::PhysicalRect& rect) {
    Json out;
    out["position"] = position_json(rect.position);
    out["size"] = size_json(rect.size);
    return out;
}

Json monitor_json(const std::optional<host::Monitor>& monitor) {
    if (!monitor) {
        return nullptr;
    }
    Json out;
    out["name"] = monitor->name ? Json(*monitor->name) : Json(nullptr);
    out["size"] = size_json(monitor->size);
    out["position"] = position_json(monitor->position);
    out["workArea"] = rect_json(monitor->work_area);
    out["scaleFactor"] = monitor->scale_factor;
    return out;
}

std::string_view theme_text(host::Theme theme) {
    return theme == host::Theme::dark ? "dark" : "light";
}

// ---- Asking the main thread -----------------------------------------------------------------

// The answer of work that ran on the main thread: its value, its failure, or the reply that
// never came.
BridgeAnswer answer_of(Result<Result<Json>> outcome) {
    // There are two layers of result. The outer one fails when the main thread gave no reply, and
    // its own message gives way to the fixed text; the inner one carries the failure of the read
    // itself, such as "window not found".
    if (!outcome) {
        return BridgeAnswer::failure(std::string(no_reply_text));
    }
    if (!*outcome) {
        return failure_of(*outcome);
    }
    // A title may hold anything the desktop gave; invalid UTF-8 becomes U+FFFD.
    return BridgeAnswer::json_text(
        (*outcome)->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The `label` argument; absent, null and "" all give "", the caller's own.
Result<std::string> label_argument(const Invocation& call) {
    auto label = bridge::optional_argument<std::string>(call, "label");
    if (!label) {
        return failure_of(label);
    }
    return label->value_or(std::string());
}

// A window query: `read(window)` runs on the main thread with the window that `label` names
// (or the caller's).
template <typename Read>
BridgeAnswer ask_window(ShellServices& shell, const Invocation& call, Read read) {
    auto label = label_argument(call);
    if (!label) {
        return failure_of(label);
    }
    // The query holds its own label and caller name, so it does not touch `call` on the main
    // thread.
    auto query = [&shell, &read, label = std::move(*label),
                  caller = call.webview_label()]() -> Result<Json> {
        // `label` names a window but the caller is a web view, so only the caller's label is
        // mapped to its window.
        const auto target = label.empty() ? shell.window_of_webview(caller) : label;
        // A caller without a window and a label that no window has both end as a null pointer and
        // share one failure.
        host::Window* window = target ? shell.windows().find(*target) : nullptr;
        if (window == nullptr) {
            return fail("window not found");
        }
        return read(*window);
    };
    return answer_of(bridge::run_on_main(shell, std::move(query)));
}

// A web view query: `read(frame)` runs on the main thread with the frame of the web view that
// `label` names (or the caller's).
template <typename Read>
BridgeAnswer ask_webview(ShellServices& shell, const Invocation& call, Read read) {
    auto label = label_argument(call);
    if (!label) {
        return failure_of(label);
    }
    auto query = [&shell, &read, label = std::move(*label),
                  caller = call.webview_label()]() -> Result<Json> {
        // Unlike in ask_window, `label` names a web view here, the same kind of name as the
        // caller's, so either goes through the same lookups.
        const std::string& target = label.empty() ? caller : label;
        const auto window_label =
            shell.webview(target) != nullptr ? shell.window_of_webview(target) : std::nullopt;
        host::Window* window = window_label ? shell.windows().find(*window_label) : nullptr;
        // The frame is read from the window that holds the web view. A missing web view, window or
        // frame leaves this empty, so the page gets one failure for all three.
        const auto frame = window != nullptr ? window->webview_frame() : std::nullopt;
        if (!frame) {
            return fail("webview not found");
        }
        return read(*frame);
    };
    return answer_of(bridge::run_on_main(shell, std::move(query)));
}

// ---- The window family ----------------------------------------------------------------------

using WindowRead = Json (*)(ShellServices& shell, host::Window& window);

// A command and how it reads the window.
using WindowQuery = std::pair<std::string_view, WindowRead>;

// Drag regions' double click: zoom or unzoom, unless the window cannot change size.
Json toggle_maximize(ShellServices& /*shell*/, host::Window& window) {
    // A window of fixed size is left as it is, even when maximized. The answer is null in each
    // case, so the page cannot tell from it whether anything changed.
    if (!window.is_resizable()) {
        return nullptr;
    }
    // Checked before is_maximizable, so that a maximized window can be restored even when
    // maximizing is not allowed.
    if (window.is_maximized()) {
        window.set_maximized(false);
    } else if (window.is_maximizable()) {
        window.set_maximized(true);
    }
    return nullptr;
}

// What a Wayland compositor keeps to itself is answered with these failures, not with numbers
// that would look true.
constexpr std::string_view unknown_position_text =
    "the window's position on the screen is not known: the compositor does not tell it";
constexpr std::string_view unknown_frame_text =
    "the size of the window's frame is not known: the compositor draws it";
constexpr std::string_view unknown_pointer_text =
    "the pointer's position on the screen is not known: the compositor does not tell it";

// The pointer in physical pixels of the main display; scale 1 without one.
Result<Json> cursor_position(ShellServices& shell, host::Window& /*window*/) {
    // The window is unused, yet the command still goes through ask_window and so fails when no
    // window is found.
    const auto pointer = shell.host().pointer_position();
    if (!pointer) {
        return fail(std::string(unknown_pointer_text));
    }
    const auto primary = shell.host().primary_monitor();
    // A pointer at 100, 50 with a main display of scale 2 gives 200, 100.
    const double scale = primary ? primary->scale_factor : 1.0;
    Json out;
    out["x"] = pointer->x * scale;
    out["y"] = pointer->y * scale;
    return out;
}

// The queries that may find the value unknown.
using CheckedWindowRead = Result<Json> (*)(ShellServices& shell, host::Window& window);
// The array size must match the entries: one entry too many does not compile, but a size left too
// large adds an empty name with a null function, which the constructor would register as a
// command. The lambdas spell out their return type because `fail` and a JSON value differ in type.
const std::array<std::pair<std::string_view, CheckedWindowRead>, 4> checked_queries = {{
    {"inner_position",
     [](ShellServices&, host::Window& w) -> Result<Json> {
         if (!w.knows_position()) {
             return fail(std::string(unknown_position_text));
         }
         return position_json(w.inner_position());
     }},
    {"outer_position",
     [](ShellServices&, host::Window& w) -> Result<Json> {
         if (!w.knows_position()) {
             return fail(std::string(unknown_position_text));
         }
         return position_json(w.outer_position());
     }},
    {"outer_size",
     [](ShellServices&, host::Window& w) -> Result<Json> {
         if (!w.knows_outer_size()) {
             return fail(std::string(unknown_frame_text));
         }
         return size_json(w.outer_size());
     }},
    {"cursor_position", cursor_position},
}};

// Reads that cannot fail once the window is found. The last entry differs in kind: it may change
// the window and answers null. The lambdas capture nothing, which is what lets them convert to
// plain function pointers.
const std::array<WindowQuery, 20> window_queries = {{
    {"scale_factor", [](ShellServices&, host::Window& w) { return Json(w.scale_factor()); }},
    {"inner_size", [](ShellServices&, host::Window& w) { return size_json(w.inner_size()); }},
    {"is_fullscreen", [](ShellServices&, host::Window& w) { return Json(w.is_fullscreen()); }},
    {"is_minimized", [](ShellServices&, host::Window& w) { return Json(w.is_minimized()); }},
    {"is_maximized", [](ShellServices&, host::Window& w) { return Json(w.is_maximized()); }},
    {"is_focused", [](ShellServices&, host::Window& w) { return Json(w.is_focused()); }},
    {"is_decorated", [](ShellServices&, host::Window& w) { return Json(w.is_decorated()); }},
    {"is_resizable", [](ShellServices&, host::Window& w) { return Json(w.is_resizable()); }},
    {"is_maximizable", [](ShellServices&, host::Window& w) { return Json(w.is_maximizable()); }},
    {"is_minimizable", [](ShellServices&, host::Window& w) { return Json(w.is_minimizable()); }},
    {"is_closable", [](ShellServices&, host::Window& w) { return Json(w.is_closable()); }},
    {"is_visible", [](ShellServices&, host::Window& w) { return Json(w.is_visible()); }},
    {"is_enabled", [](ShellServices&, host::Window& w) { return Json(w.is_enabled()); }},
    {"is_always_on_top",
     [](ShellServices&, host::Window& w) { return Json(w.is_always_on_top()); }},
    {"title", [](ShellServices&, host::Window& w) { return Json(w.title()); }},
    {"theme", [](ShellServices&, host::Window& w) { return Json(theme_text(w.theme())); }},
    {"current_monitor",
     [](ShellServices&, host::Window& w) { return monitor_json(w.current_monitor()); }},
    {"primary_monitor", [](ShellServices& shell, host::Window&) {
         // Asks the host and not the window, so the answer does not depend on which window is
         // named.
         return monitor_json(shell.host().primary_monitor());
     }},
    {"available_monitors", [](ShellServices& shell, host::Window&) {
         // Starts as an array, so that a host with no monitors answers [] and not null.
         auto list = Json::array();
         for (const auto& monitor : shell.host().monitors()) {
             list.push_back(monitor_json(monitor));
         }
         return list;
     }},
    {"internal_toggle_maximize", toggle_maximize},
}};

// The family's commands that the grant table gives no page (its vocabulary less its default
// set): they stay in the family so that a call is refused by the grant check like any
// ungranted command; this shell carries out none of them. `left_out` names those the family
// does not have at all.
void add_ungranted(bridge::CommandTable& table, const bridge::acl::FamilyVocabulary& vocabulary,
                   std::initializer_list<std::string_view> left_out = {}) {
    for (const std::string_view name : vocabulary.commands) {
        // A stub is added only for a name that is outside the default set, not left out and not
        // yet in the table. The family's own commands must therefore be added first, and a default
        // command that nobody added gets no stub.
        if (std::ranges::find(vocabulary.defaults, name) != vocabulary.defaults.end() ||
            std::ranges::find(left_out, name) != left_out.end() || table.find(name) != nullptr) {
            continue;
        }
        // The stub captures a view and not a copy, so the characters of the name must outlive the
        // table.
        table.add(std::string(name), RunMode::immediate, [name](Invocation&) {
            return BridgeAnswer::failure("Command " + std::string(name) +
                                         " is not carried out by this shell");
        });
    }
}

} // namespace

WindowFamily::WindowFamily(ShellServices& shell) : m_shell(shell) {
    // The function pointer is copied into the command but the family is captured by address, so it
    // must stay alive and in place as long as its commands can run.
    for (const auto& [name, read] : window_queries) {
        m_commands.add(std::string(name), RunMode::task, [this, read](Invocation& call) {
            return ask_window(m_shell, call, [this, read](host::Window& window) {
                return Result<Json>(read(m_shell, window));
            });
        });
    }
    for (const auto& [name, read] : checked_queries) {
        m_commands.add(std::string(name), RunMode::task, [this, read](Invocation& call) {
            return ask_window(m_shell, call,
                              [this, read](host::Window& window) { return read(m_shell, window); });
        });
    }
    // These two read more, or less, than one window.
    m_commands
        .add("monitor_from_point", RunMode::task,
             [this](Invocation& call) -> BridgeAnswer {
                 // Decoded before the window is looked up, off the main thread.
                 auto args = bridge::read_arguments(call, bridge::arg<double>("x"),
                                                    bridge::arg<double>("y"));
                 if (!args) {
                     return failure_of(args);
                 }
                 const auto [x, y] = *args;
                 // The point is taken in logical units and not scaled here, while the monitor's
                 // size and position in the answer are physical.
                 const host::LogicalPoint point{.x = x, .y = y};
                 // The window is not read, but the label or the caller must still lead to one, or
                 // the command fails.
                 return ask_window(m_shell, call, [this, point](host::Window&) {
                     return Result<Json>(monitor_json(m_shell.host().monitor_at(point)));
                 });
             })
        .add("get_all_windows", RunMode::task, [this](Invocation&) {
            // Goes to the main thread without ask_window, so it takes no label and needs no window
            // for the caller.
            return answer_of(bridge::run_on_main(
                m_shell, [this]() -> Result<Json> { return Json(m_shell.windows().labels()); }));
        });
    add_ungranted(m_commands, window_vocabulary(), {"set_overlay_icon"});
}

WebviewFamily::WebviewFamily(ShellServices& shell) : m_shell(shell) {
    m_commands
        .add("get_all_webviews", RunMode::task,
             [this](Invocation&) {
                 return answer_of(bridge::run_on_main(m_shell, [this]() -> Result<Json> {
                     auto list = Json::array();
                     // Web views are found through their windows, so a window without one is
                     // passed over and each window gives at most one entry.
                     for (const std::string& label : m_shell.windows().labels()) {
                         const host::Window* window = m_shell.windows().find(label);
                         const host::Webview* webview =
                             window != nullptr ? window->webview() : nullptr;
                         if (webview != nullptr) {
                             Json reference;
                             reference["window_label"] = label;
                             reference["label"] = webview->label();
                             list.push_back(std::move(reference));
                         }
                     }
                     return list;
                 }));
             })
        .add("webview_position", RunMode::task,
             [this](Invocation& call) {
                 return ask_webview(m_shell, call, [](const host::PhysicalRect& frame) {
                     return Result<Json>(position_json(frame.position));
                 });
             })
        .add("webview_size", RunMode::task, [this](Invocation& call) {
            return ask_webview(m_shell, call, [](const host::PhysicalRect& frame) {
                return Result<Json>(size_json(frame.size));
            });
        });
    // Nothing is left out here, so each ungranted name of the web view vocabulary gets a stub
    // unless the table has it.
    add_ungranted(m_commands, webview_vocabulary());
}

// The family keeps a reference to `shell`, which must outlive it.
std::unique_ptr<bridge::CommandFamily> make_window_family(ShellServices& shell) {
    return std::make_unique<WindowFamily>(shell);
}

std::unique_ptr<bridge::CommandFamily> make_webview_family(ShellServices& shell) {
    return std::make_unique<WebviewFamily>(shell);
}

} // namespace velta::commands
