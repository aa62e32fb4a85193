#pragma once

// The web view as the host offers it: described as data (WebviewSpec), its decisions made by a
// delegate in the core, its private-scheme requests answered through a responder.
//
// Threads: everything runs on the main thread, except SchemeResponder::respond, which any
// thread may call (the host finishes the request on the main thread).

#include "host/download.hpp"
#include "support/error.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velta::host {

// Header fields in the order they came; names as sent. Lookups ignore ASCII case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (ASCII case-insensitive), if any.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

// One request on a private scheme, as the engine handed it over.
struct SchemeRequest {
    std::string webview_label;
    std::string method; // upper case, "GET" when the engine gives none
    std::string uri;    // the full request address, as the engine gives it
    HeaderList headers;
    std::string body; // bytes
};

struct SchemeResponse {
    int status = 200;
    // Names as the handler writes them; the host sends them in lower case and adds
    // content-length.
    HeaderList headers;
    std::string body; // bytes
};

// Answers one scheme request. Call respond() exactly once; later calls are ignored. A responder
// dropped without an answer leaves the request pending in the page (harmless: its promise
// never settles). Any thread.
class SchemeResponder {
public:
    virtual ~SchemeResponder() = default;
    virtual void respond(SchemeResponse response) = 0;
};

using SchemeHandler =
    std::function<void(SchemeRequest request, std::shared_ptr<SchemeResponder> responder)>;

struct PrivateScheme {
    std::string name; // "ipc", "skiff"
    SchemeHandler handler;
};

struct InitScript {
    std::string source;
    bool main_frame_only = true;
};

// A web view to create in a window. Everything the host needs is here; the host keeps copies.
struct WebviewSpec {
    std::string label;
    // The first address; nullopt (or "about:blank") loads nothing.
    std::optional<std::string> url;
    bool incognito = false;
    std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
    std::vector<PrivateScheme> schemes;
    std::vector<InitScript> init_scripts;
    // The name of the script-message handler the page posts to ("ipc"); empty: none.
    std::string message_handler;
    bool javascript_disabled = false;
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy_url;
    bool drag_drop_enabled = true;
    std::optional<std::uint32_t> background_rgba;
    // Test builds: a PEM certificate accepted for any host that presents it.
    std::string trusted_certificate_pem;
    // The application's own origins ("scheme://host[:port]"): documents of these origins are
    // granted notifications and clipboard reads when they ask; every other origin is refused
    // without a prompt.
    std::vector<std::string> own_origins;
    // Where downloads that the own origins start are saved, and how a saved one is opened or
    // shown. Without it no download is saved.
    DownloadDesk downloads;
};

enum class NavigationDecision { allow, cancel };

struct ScriptMessage {
    std::string webview_label;
    // The message body when it is a string; nullopt for any other kind of value. The whole
    // text, NUL characters included.
    std::optional<std::string> body;
    // False when the body was a string that is not well-formed UTF-16 (it holds an unpaired
    // surrogate), which no UTF-8 text can carry: it cannot be read, and `body` is empty.
    bool body_well_formed = true;
    // The address of the document that posted the message, bound when it was sent.
    std::string origin_url;
    // That document's origin as its location.origin gave it at the same moment ("null" when
    // the origin is opaque).
    std::string document_origin;
};

enum class PageLoadKind { started, finished };

// Why a top-level load failed on the network. Loads that were cancelled or refused by the
// shell's own policies are not failures of this kind and are not reported.
enum class LoadFailureReason {
    offline,        // the system reports no network
    host_not_found, // the server's name did not resolve
    certificate,    // the server's certificate was not accepted (never bypassed)
    unreachable,    // no connection to the server: refused, no route, or the proxy refused
    timed_out,      // the server did not answer in time
    server_error,   // the connection broke, or the server's answer could not be read
};

struct LoadFailure {
    std::string webview_label;
    std::string url; // the address that failed to load
    LoadFailureReason reason = LoadFailureReason::unreachable;
    std::string message; // the engine's own description, for the details
};

enum class DragKind { enter, over, drop, leave };

struct DragEvent {
    std::string window_label;
    DragKind kind = DragKind::enter;
    std::vector<std::string> paths; // absolute paths; enter and drop only
    // Web view points, top-left origin, truncated to whole numbers.
    double x = 0;
    double y = 0;
};

// The core's decisions and observations for a web view. Main thread. The decisions are pure
// virtual on purpose: no host may default to allowing.
class WebviewDelegate {
public:
    virtual ~WebviewDelegate() = default;
    virtual NavigationDecision decide_navigation(const std::string& webview_label,
                                                 const std::string& url) = 0;
    virtual void on_script_message(const ScriptMessage& message) = 0;
    virtual void on_page_load(const std::string& webview_label, PageLoadKind kind,
                              const std::string& url) = 0;
    virtual void on_drag(const DragEvent& event) = 0;
    // A top-level load failed for a network reason. The delegate may answer at once with
    // Webview::show_local_document, which then takes the failed load's place.
    virtual void on_load_failed(const LoadFailure& failure) = 0;
    // The web view's content process ended (crashed or was killed); the page is gone until the
    // delegate reloads it or shows something in its place.
    virtual void on_content_process_ended(const std::string& webview_label) = 0;
    // The page did not take a key press; the menu may (modifiers as key_modifier bits of
    // host/menu.hpp, key name as the platform gives it). Returns true when the menu handled it.
    virtual bool on_unhandled_key(const std::string& webview_label, std::uint32_t modifiers,
                                  const std::string& key) = 0;
    // Whether the context menu of a link to `link_url` (absolute) offers to open it in the
    // user's browser.
    virtual bool offers_browser_open(const std::string& link_url) = 0;
    // The user chose to open `link_url` in the browser from the context menu of the document at
    // `document_url`; the core decides whether it may be opened, as for the page's own request.
    virtual void on_browser_open(const std::string& webview_label, const std::string& document_url,
                                 const std::string& link_url) = 0;
};

// The editing commands the Edit menu sends to the focused page.
enum class EditingCommand { copy, cut, paste, select_all, undo, redo };

// A web view filling a window. Owned by its window; valid until the window's `destroyed`
// event. Main thread only.
class Webview {
public:
    virtual ~Webview() = default;
    [[nodiscard]] virtual const std::string& label() const = 0;
    // The current address (empty before the first load).
    [[nodiscard]] virtual std::string url() const = 0;
    // Fixed at creation from the first address: "null" for data: or host-less addresses,
    // else scheme "://" host [":" port].
    [[nodiscard]] virtual const std::string& origin() const = 0;
    // Queued until the first navigation commits, then run in order; no result is reported.
    virtual void evaluate_script(std::string script) = 0;
    virtual void reload() = 0;
    // Loads `url` as a top-level navigation (the navigation decision applies).
    virtual void load(const std::string& url) = 0;
    // Shows `html` as the document at `url`, an address of the shell's local scheme, without
    // requesting it; used in place of a failed load, which stays in the history.
    virtual void show_local_document(const std::string& html, const std::string& url) = 0;
    virtual void go_back() = 0;
    virtual void go_forward() = 0;
    // Runs an editing command in the page, as the engine's own shortcut would.
    virtual void run_editing_command(EditingCommand command) = 0;
};

// The origin of a web view's first address, as the local scheme's answers name it.
std::string webview_origin(std::string_view first_url);

// Scripts given before the first commit wait here; the commit runs them in order.
class PendingScripts {
public:
    // Returns the script to run now, or nullopt when it was queued.
    std::optional<std::string> offer(std::string script);
    // The first commit: the queued scripts, in order; from now on nothing is queued.
    std::vector<std::string> commit();
    [[nodiscard]] bool committed() const { return m_committed; }

private:
    bool m_committed = false;
    std::vector<std::string> m_queue;
};

} // namespace velta::host
