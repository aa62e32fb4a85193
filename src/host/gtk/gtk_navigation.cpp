// Navigation and loading: the policy for navigations, new windows and responses, certificate
// failures, failed loads and their reasons, downloads, and the content process's end.

#include "host/gtk/gtk_internal.hpp"
#include "support/log.hpp"

#include <optional>
#include <string>
#include <utility>

namespace velta::host::gtk::detail {

// Decides what the web view may load and reports how loads begin, end and fail. The signal
// handlers get their GtkHostWebview as user data and leave notes for one another in its members.
// on_tls_error and the response policy record why a load is about to fail, and on_load_failed
// takes up those notes and clears them. on_load_changed keeps the committed address in the
// download rules, which both download routes consult. host_of gives an empty string for an address
// that does not parse or has no host, and on_tls_error then makes no exception.
std::string host_of(const char* uri) {
    std::string out;
    if (const GUriPtr parsed{g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)}) {
        if (const char* host = g_uri_get_host(parsed.get())) {
            out = host;
        }
    }
    return out;
}

namespace {

// Why a top-level load failed, or nullopt when the failure is no network failure (a load
// that was cancelled or superseded, a response the policy turned down, a download).
std::optional<LoadFailureReason>
network_failure_reason(const GError* error, bool certificate_refused, bool network_available) {
    // Checked before the error itself, so a refused certificate is reported as such even if the
    // engine gives a null or cancelled error.
    if (certificate_refused) {
        return LoadFailureReason::certificate;
    }
    if (error == nullptr) {
        return std::nullopt;
    }
    // These are sorted out before the network check, so a load cancelled while offline is still
    // not reported as a failure.
    if ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE ||
        error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR) {
        return std::nullopt;
    }
    // Takes precedence over the more specific reasons below: with no network, a failed name lookup
    // counts as offline, not as host_not_found.
    if (!network_available) {
        return LoadFailureReason::offline;
    }
    // Only the resolver's own domain gives host_not_found; the I/O code G_IO_ERROR_HOST_NOT_FOUND
    // below counts as unreachable.
    if (error->domain == G_RESOLVER_ERROR) {
        return LoadFailureReason::host_not_found;
    }
    if (error->domain == G_TLS_ERROR) {
        return LoadFailureReason::certificate;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_TIMED_OUT:
            return LoadFailureReason::timed_out;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return LoadFailureReason::offline;
        case G_IO_ERROR_CONNECTION_REFUSED:
        // Proxy trouble is grouped with a refused connection: in both cases the site could not be
        // reached.
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
        case G_IO_ERROR_HOST_NOT_FOUND:
            return LoadFailureReason::unreachable;
        default:
            return LoadFailureReason::server_error;
        }
    }
    // The engine's own transport errors and the HTTP session's.
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT) {
        return LoadFailureReason::unreachable;
    }
    return LoadFailureReason::server_error;
}

} // namespace

// Returning TRUE tells WebKit that the decision was made here, by use, ignore or a download; FALSE
// leaves it to WebKit's default handling. Navigations go to the delegate, new windows are refused,
// and responses are checked for whether they can be shown.
gboolean GtkHostWebview::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // A request without an address is refused without asking the delegate.
            const bool allow =
                uri != nullptr &&
                self->m_delegate.decide_navigation(self->m_label, uri) == NavigationDecision::allow;
            if (allow) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            handled = TRUE;
            break;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // No new windows: nothing opens and window.open gives null.
            webkit_policy_decision_ignore(decision);
            handled = TRUE;
            break;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            bool attachment = false;
            if (WebKitURIResponse* response =
                    webkit_response_policy_decision_get_response(response_decision)) {
                // Null for a response that carries no HTTP headers; it then counts as no
                // attachment.
                if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
                    const char* disposition =
                        soup_message_headers_get_one(headers, "Content-Disposition");
                    // Compares the first 10 characters, the length of "attachment", ignoring case:
                    // "Attachment; filename=a.pdf" matches and "inline" does not.
                    attachment = disposition != nullptr &&
                                 g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
                }
            }
            // What cannot be shown becomes a download when the application's own page asked
            // for it; anything else is refused and nothing is saved.
            if (attachment || webkit_response_policy_decision_is_mime_type_supported(
                                  response_decision) == FALSE) {
                if (download_response(response_decision, self->m_download_rules)) {
                    handled = TRUE;
                    break;
                }
                // Noted before the decision is ignored, because ignoring it is what makes the load
                // fail, and on_load_failed then looks for the note.
                self->note_refused_error_answer(response_decision);
                webkit_policy_decision_ignore(decision);
                handled = TRUE;
            }
            // A response that can be shown arrives here with `handled` still FALSE, so WebKit goes
            // on to display it.
            break;
        }
        default:
            break;
        }
    });
    return handled;
}

GtkWidget* GtkHostWebview::on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/,
                                     gpointer /*self*/) {
    // Null tells WebKit that no web view was made for the request, in line with the refusal of new
    // windows in on_decide_policy.
    return nullptr;
}

// The delegate hears "started" when the load commits, not at WEBKIT_LOAD_STARTED, which merely
// records the address. A load that fails before committing is therefore not announced as started.
void GtkHostWebview::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        const char* uri = webkit_web_view_get_uri(view);
        // WebKit gives null while the view has no address, and a std::string cannot be built from
        // null.
        const std::string url = uri != nullptr ? uri : "";
        if (event == WEBKIT_LOAD_STARTED) {
            self->m_started_url = url;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            // Updated first, so that a download prompted by the new page is judged against that
            // page and not the one before.
            self->m_download_rules.committed_url = url;
            self->m_delegate.on_page_load(self->m_label, PageLoadKind::started, url);
            // Scripts held back until there is a committed page run now, in the order commit()
            // gives them and after the delegate has heard of the page.
            for (const auto& script : self->m_pending.commit()) {
                // Sent without a callback, so a script's result or error is not reported back
                // here.
                webkit_web_view_evaluate_javascript(view, script.c_str(),
                                                    static_cast<gssize>(script.size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            }
        } else if (event == WEBKIT_LOAD_FINISHED) {
            self->m_delegate.on_page_load(self->m_label, PageLoadKind::finished, url);
        }
    });
}

// Makes an exception for one certificate, m_trusted, and just for the host that presented it. With
// no such certificate set, each TLS error is a refusal.
gboolean GtkHostWebview::on_tls_error(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                      GTlsCertificateFlags /*errors*/, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        if (self->m_trusted == nullptr || certificate == nullptr ||
            g_tls_certificate_is_same(certificate, self->m_trusted) == FALSE) {
            // Refused, never bypassed: the load fails next and is reported as such.
            self->m_certificate_refused = true;
            return;
        }
        const std::string host = host_of(uri);
        if (host.empty()) {
            return;
        }
        // Has to come before the load below, which would otherwise run into the same TLS error
        // again.
        webkit_web_context_allow_tls_certificate_for_host(self->m_context, self->m_trusted,
                                                          host.c_str());
        webkit_web_view_load_uri(view, uri);
        // TRUE stops WebKit from going on to fail the first load, which the new one replaces.
        handled = TRUE;
    });
    return handled;
}

void GtkHostWebview::note_refused_error_answer(WebKitResponsePolicyDecision* decision) {
    // Cleared first, so that a note left by an earlier response cannot be matched to this one.
    m_refused_error_answer.reset();
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    // Without a response the status is 0, which the check below leaves out.
    const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // An error status with nothing to show (a proxy that refuses the site answers so): when the
    // load then fails, it failed for that answer, not for the policy.
    if (status >= 400 && uri != nullptr) {
        const char* phrase = soup_status_get_phrase(status);
        // The address is kept with the text so that on_load_failed can tell whether the failed
        // load is the same one. A 403 gives "The answer was HTTP 403 Forbidden".
        m_refused_error_answer = std::make_pair(
            std::string(uri), "The answer was HTTP " + std::to_string(status) +
                                  (phrase != nullptr ? " " + std::string(phrase) : std::string()));
    }
}

// Builds the failure, picks its reason and message, and tells the delegate. The result is TRUE
// when the delegate's call led to a replacement document, which keeps the engine from showing its
// error page.
gboolean GtkHostWebview::on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                                        gchar* uri, GError* error, gpointer data) {
    gboolean handled = FALSE;
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        // Read and cleared in one step, before the early return below, so the flag cannot colour a
        // later failure.
        const bool certificate_refused = std::exchange(self->m_certificate_refused, false);
        const bool network_available =
            g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
        const auto error_answer = std::exchange(self->m_refused_error_answer, std::nullopt);
        LoadFailure failure{
            .webview_label = self->m_label,
            .url = uri != nullptr ? uri : "",
            .reason = LoadFailureReason::server_error,
            .message = error != nullptr && error->message != nullptr ? error->message : ""};
        // All three must hold: a note exists, it is for this address, and the load was stopped by
        // the policy. The reason then stays server_error, as set above.
        if (error_answer && error_answer->first == failure.url &&
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) != FALSE) {
            // The policy turned down an error answer with nothing to show.
            failure.message = error_answer->second;
        } else if (const auto reason =
                       network_failure_reason(error, certificate_refused, network_available)) {
            failure.reason = *reason;
        } else {
            // Cancelled loads, downloads and other policy refusals end here: the delegate hears
            // nothing and `handled` stays FALSE.
            return;
        }
        self->m_reporting_failure = true;
        // Cleared before the delegate is called and read after it returns, so it speaks for this
        // failure alone.
        self->m_failure_replaced = false;
        self->m_delegate.on_load_failed(failure);
        self->m_reporting_failure = false;
        // A document shown in the failure's place replaces the engine's own error page.
        handled = self->m_failure_replaced ? TRUE : FALSE;
    });
    return handled;
}

void GtkHostWebview::on_process_terminated(WebKitWebView* /*view*/,
                                           WebKitWebProcessTerminationReason /*reason*/,
                                           gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        // Taken out of `self` so that the posted call holds the host and a copied label, and no
        // pointer to this web view.
        GtkHost& host = self->m_host;
        // Found again by label: the web view may be on its way out with its window.
        host.post([&host, window_label = self->m_window_label] {
            GtkHostWindow* window = host.find_window(window_label);
            // The window may have closed, or lost its widget, between the signal and this loop
            // turn; the report is then dropped.
            if (window == nullptr || window->widget() == nullptr) {
                debug_log("failed to get window");
                return;
            }
            auto* webview = static_cast<GtkHostWebview*>(window->webview());
            if (webview == nullptr) {
                debug_log("failed to find webview");
                return;
            }
            webview->delegate().on_content_process_ended(webview->label());
        });
    });
}

// WebKit emits this on the context, not on the view, so the web view is handed on along with the
// download. The rules are the same m_download_rules that on_decide_policy uses, including the
// committed address that on_load_changed keeps.
void GtkHostWebview::on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                                         gpointer data) {
    guarded([&] {
        auto* self = static_cast<GtkHostWebview*>(data);
        // A link with a download attribute skips the response decision: it is judged here.
        take_download(download, WEBKIT_WEB_VIEW(self->m_view), self->m_download_rules);
    });
}

} // namespace velta::host::gtk::detail
