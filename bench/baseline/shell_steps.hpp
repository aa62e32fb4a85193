#pragma once

// What the shell's web view has beyond the engine baseline, as steps the baseline can add one at
// a time (`velta-bench-engine URL PROXY CERT STEP,STEP,...`), so that the runner's bisection
// (`bench/run --bisect`) measures what each one costs. Each step does what the gtk host does,
// through the host's own functions and script texts where it has them; the page keeps talking
// to the baseline's own `ipc` scheme and message handler throughout.
//
//   data         the persistent website data store in the program's folders, cookies on disk
//   spelling     spell checking in the user's languages
//   content      one empty user script at document start (the user content manager in use)
//   scripts      the shell's page scripts, main world, top frame, document start
//   world        the `bench` handler moved into the shell's script world: the page's messages
//                go through the main-world handler object and a DOM event to the world's
//                forwarding script, which posts them with the document's address and origin
//   reply        (with world) the world's handler answers through the message's reply instead
//                of an evaluated script, and the world hands the answer back by a DOM event
//   permissions  the permission words' scripts and handler, and the view's permission signals
//   handlers     the view's and the context's other signal handlers, connected (doing nothing)
//   transport    (with scripts) the page makes its calls through the page scripts' `invoke`
//                and transport: the scheme's answers carry the header that tells the transport
//                a call succeeded, and (with world) the world's handler takes the shell's name
//                and answers the transport's envelopes by the shell's own callback script
//   answers      (with transport) the scheme's answers carry the headers the shell's own answers
//                carry, written as the gtk host writes them (names in lower case, content-length)

#include <gtk/gtk.h>
#include <set>
#include <string>
#include <webkit2/webkit2.h>

namespace velta::bench {

class ShellSteps {
public:
    // From "a,b,c"; an empty text is no step. Unknown names are refused (nullopt-like: `ok()`).
    explicit ShellSteps(const std::string& list);

    [[nodiscard]] bool ok() const { return m_unknown.empty(); }
    [[nodiscard]] const std::string& unknown() const { return m_unknown; }
    [[nodiscard]] bool has(const char* step) const { return m_steps.contains(step); }

    // The website data manager the context is made with (the caller sets the proxy on it).
    [[nodiscard]] WebKitWebsiteDataManager* make_data_manager() const;
    // After the context is made.
    void set_up_context(WebKitWebContext* context) const;
    // Fills the content manager the way the shell does, in the shell's order. Returns whether
    // the `bench` handler was registered (in the shell's world); if not, the caller registers
    // it in the main world as the plain engine baseline does.
    bool fill_content(WebKitUserContentManager* content) const;
    // After the view is made: the message handler's signal and the view's handlers.
    void connect(WebKitUserContentManager* content, WebKitWebContext* context,
                 WebKitWebView* view) const;
    // The `answers` step: the headers of the shell's answer of `size` bytes of `content_type`
    // ("application/json" or bytes), set on `response` by the gtk host's own writer.
    static void set_shell_answer_headers(WebKitURISchemeResponse* response,
                                         const char* content_type, gsize size);

private:
    // The message handler's name: the shell's with the transport, the baseline's own otherwise.
    [[nodiscard]] const char* handler_name() const;

    std::set<std::string, std::less<>> m_steps;
    std::string m_unknown;
};

} // namespace velta::bench
