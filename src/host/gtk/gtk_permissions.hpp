#pragma once

// Who may notify and read the clipboard: the application's own documents, wherever they sit,
// and no other document. GTK types may appear here: this header is private to src/host/gtk.

#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace velta::host::gtk::detail {

// The engine's clipboard and notification permission requests say nothing of the document that
// asks, and its permission queries carry the top document's origin whichever frame asks. So
// every document says when it asks, through a script world of the shell's own that the page
// cannot reach, and the gate decides by that document's origin. A request or query that no
// document said it was making is refused.
//
// Main thread only. The gate must outlive the view and content manager it is attached to, or
// be detached first.
class PermissionGate {
public:
    // `own_origins` as "scheme://host[:port]" addresses.
    explicit PermissionGate(const std::vector<std::string>& own_origins);
    ~PermissionGate();
    PermissionGate(const PermissionGate&) = delete;
    PermissionGate& operator=(const PermissionGate&) = delete;

    // Adds the scripts and the message handler through which documents say that they ask, in
    // every frame; `world` is the shell's own script world. Before the view loads anything.
    void install(WebKitUserContentManager* content, const char* world);
    // Answers the view's permission requests and queries, and grants the own origins
    // notifications up front.
    void attach(WebKitWebContext* context, WebKitWebView* view);
    // Stops answering; requests still pending are left to the engine's default (refused).
    void detach();

private:
    static void on_asking(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                          gpointer self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer self);
    static gboolean on_query_permission_state(WebKitWebView* view,
                                              WebKitPermissionStateQuery* query, gpointer self);
    static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer self);
    static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer self);

    // What a document is asking for while it asks.
    enum class Ask { clipboard, notifications, query };
    // The document that said it is asking for `ask` now is of one of the own origins.
    [[nodiscard]] bool asker_is_own(Ask ask) const;

    // The own origins as the engine writes them, which is how documents give theirs.
    std::vector<std::string> m_own;
    // The own origins as given, for the engine's up-front grant.
    std::vector<std::string> m_own_addresses;
    struct Asking {
        Ask ask;
        std::string origin;
    };
    // Set between a document's word that it asks and its word that it has asked: the engine's
    // request, if it makes one, comes in between.
    std::optional<Asking> m_asking;
    WebKitUserContentManager* m_content = nullptr;
    WebKitWebContext* m_context = nullptr;
    WebKitWebView* m_view = nullptr;
};

} // namespace velta::host::gtk::detail
