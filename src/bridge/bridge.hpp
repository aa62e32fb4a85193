#pragma once

// The shell's side of every bridge call: receives calls from the `ipc` scheme and the `ipc`
// message handler, reads and checks them, dispatches them to the command families and sends
// each answer back by the transport it came on.
//
// Threads: construct on the main thread (the thread that runs the host's loop); the handler
// and on_script_message run there too. Immediate commands run and are answered inside that
// same call, with no hop to another thread; task commands run on the task pool and answer from
// there (the scheme responder is thread-safe; answer scripts are posted to the loop). The
// registry, the pool and the host must outlive the bridge, and the pool must be shut down
// before the families are destroyed.

#include "bridge/access.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/protocol.hpp"
#include "host/host.hpp"
#include "support/task_pool.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace velta::bridge {

// How the bridge reaches the shell's web views. Both functions are called on the main thread.
struct WebviewAccess {
    // The label of the window that holds the web view `webview_label`; nullopt when the shell
    // no longer holds that web view (it is being torn down).
    std::function<std::optional<std::string>(const std::string& webview_label)> window_of;
    // Evaluates `script` in the web view without waiting for it; dropped when it is gone.
    std::function<void(const std::string& webview_label, std::string script)> evaluate;
};

class Bridge {
public:
    Bridge(std::string invoke_key, FamilyRegistry& families, AccessCheck access,
           WebviewAccess webviews, host::Host& host, TaskPool& pool);

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The handler of the `ipc` scheme; it refers to this bridge, which must outlive the web
    // views it is given to.
    host::SchemeHandler ipc_scheme_handler();

    // One request of the `ipc` scheme. Main thread.
    void handle_scheme_request(host::SchemeRequest request,
                               std::shared_ptr<host::SchemeResponder> responder);

    // One message to the `ipc` message handler. Main thread.
    void on_script_message(const host::ScriptMessage& message);

    // A call the shell makes for the document at `document_url` in `webview_label` when the
    // user asks it to through the shell's own controls (the page's context menu): checked as if
    // that document had made it, grants and scopes alike. The answer goes nowhere. Main thread.
    void invoke_for_document(const std::string& webview_label, const std::string& document_url,
                             std::string command, nlohmann::json arguments);

private:
    using Respond = std::move_only_function<void(BridgeAnswer answer)>;

    // Evaluates scripts from any thread: at once on the main thread, posted from elsewhere.
    struct ScriptRoute {
        host::Host& host;
        std::thread::id main_thread;
        std::function<void(const std::string&, std::string)> evaluate;
        void run(const std::string& webview_label, std::string script) const;
    };

    void process(BridgeRequest request, const std::string& window_label, Respond respond);
    ScriptSink script_sink(const std::string& webview_label) const;

    std::string m_invoke_key;
    FamilyRegistry& m_families;
    AccessCheck m_access;
    WebviewAccess m_webviews;
    TaskPool& m_pool;
    std::shared_ptr<const ScriptRoute> m_route;
};

} // namespace velta::bridge
