// The simulated web view: loads and commits, scheme requests answered on the loop, script
// messages, navigation requests, crashes, drags and keys, all driven by the tests.

#include "host/headless/headless_host.hpp"
#include "support/log.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>

namespace velta::host::headless {

namespace {

// Records the answer on the loop, as the real engine finishes requests on the main thread.
class RecordingResponder final : public SchemeResponder {
public:
    // The host is held by reference and must outlive the responder. The record callback runs later
    // on the loop, not inside respond().
    RecordingResponder(HeadlessHost& host, std::function<void(SchemeResponse)> record)
        : m_host(host), m_record(std::move(record)) {}

    void respond(SchemeResponse response) override {
        // The atomic exchange lets a handler answer from another thread: if two answers race, one
        // sees false and goes on, and the later one is dropped.
        if (m_answered.exchange(true)) {
            return; // exactly once
        }
        // The task takes its own copy of the callback, so it still works when the handler has
        // released the responder before the loop gets to it.
        m_host.post([record = m_record, response = std::move(response)]() mutable {
            record(std::move(response));
        });
    }

private:
    HeadlessHost& m_host;
    std::function<void(SchemeResponse)> m_record;
    std::atomic<bool> m_answered{false};
};

std::string scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    std::string scheme(uri.substr(0, colon));
    // The unsigned char parameter matters: tolower is undefined for a negative char, which a
    // non-ASCII byte can be.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

} // namespace

// Construction starts no load. start_first_load() does that separately, once the object exists.
HeadlessWebview::HeadlessWebview(HeadlessHost& host, const WebviewSpec& spec,
                                 WebviewDelegate& delegate)
    : m_host(host), m_spec(spec), m_delegate(delegate),
      m_origin(webview_origin(spec.url.value_or(""))) {}

std::string HeadlessWebview::url() const {
    // An index of 0 is not valid in an empty history, hence the check before indexing.
    return m_history.empty() ? std::string() : m_history[m_history_index];
}

void HeadlessWebview::start_first_load() {
    if (!m_spec.url || *m_spec.url == "about:blank") {
        return;
    }
    // The first load goes through navigate() like later ones, so the delegate can cancel it too.
    navigate(*m_spec.url);
}

// Runs as a loop task, after the history was already changed by whoever posted it. The document is
// recorded first, then started is reported, then the held scripts go out, then finished is
// reported.
void HeadlessWebview::commit(const std::string& url) {
    // A new document: the initialisation scripts run before anything else in it.
    m_documents.emplace_back(url, m_spec.init_scripts.size());
    ++m_loads_started;
    m_delegate.on_page_load(label(), PageLoadKind::started, url);
    // Scripts held back by evaluate_script() land here, after the started report and before the
    // finished one, in the order m_pending hands them out.
    for (auto& script : m_pending.commit()) {
        m_evaluated.push_back(std::move(script));
    }
    ++m_loads_finished;
    m_delegate.on_page_load(label(), PageLoadKind::finished, url);
}

void HeadlessWebview::evaluate_script(std::string script) {
    // offer() gives the script back when it can run now; with nothing returned, nothing is
    // recorded as evaluated at this point.
    if (auto now = m_pending.offer(std::move(script))) {
        m_evaluated.push_back(std::move(*now));
    }
}

void HeadlessWebview::reload() {
    if (m_history.empty()) {
        return;
    }
    // The address is copied now, so a navigation made before the task runs does not change what is
    // reloaded. The delegate is not asked and the history stays as it is.
    const std::string current = url();
    m_host.record(label() + ": reload");
    m_host.post([this, current] { commit(current); });
}

void HeadlessWebview::load(const std::string& url) {
    m_host.record(label() + ": load " + url);
    // The load is recorded before the delegate decides, so a cancelled one leaves two records: the
    // load and the cancellation.
    navigate(url);
}

void HeadlessWebview::show_local_document(const std::string& html, const std::string& url) {
    m_host.record(label() + ": local document " + url);
    m_local_documents.emplace_back(url, html);
    // In place of the failed load, as a new history entry.
    if (!m_history.empty()) {
        m_history.resize(m_history_index + 1);
    }
    // The delegate is not asked to decide on this entry, unlike in navigate().
    m_history.push_back(url);
    m_history_index = m_history.size() - 1;
    m_host.post([this, url] { commit(url); });
}

void HeadlessWebview::fail_load(const std::string& url, LoadFailureReason reason,
                                const std::string& message) {
    m_host.record(label() + ": load failed " + url);
    // The delegate is told within this call, not through the loop, and the history is left alone.
    m_delegate.on_load_failed(
        {.webview_label = label(), .url = url, .reason = reason, .message = message});
}

void HeadlessWebview::go_back() {
    if (m_history_index > 0) {
        --m_history_index;
        m_host.record(label() + ": back");
        // The target is read after the index has moved and is fixed in the task. Two calls in one
        // turn therefore commit two different entries, each in its turn.
        m_host.post([this, target = url()] { commit(target); });
    }
}

void HeadlessWebview::go_forward() {
    // Written as index + 1 < size because size - 1 would wrap around for an empty history.
    if (m_history_index + 1 < m_history.size()) {
        ++m_history_index;
        m_host.record(label() + ": forward");
        m_host.post([this, target = url()] { commit(target); });
    }
}

void HeadlessWebview::run_editing_command(EditingCommand command) {
    // Indexed by the enumerator's value, so the order must follow EditingCommand. A value past the
    // sixth makes at() throw instead of reading beyond the array.
    static constexpr std::array<std::string_view, 6> names = {"copy",       "cut",  "paste",
                                                              "select_all", "undo", "redo"};
    m_host.record(label() + ": editing " +
                  std::string(names.at(static_cast<std::size_t>(command))));
}

std::uint64_t HeadlessWebview::send_scheme_request(SchemeRequest request) {
    // The id is used up even when the scheme is refused, so ids stay distinct. For a refused
    // request response() keeps returning nullopt, the same as for one still waiting.
    const std::uint64_t id = m_next_request++;
    request.webview_label = label();
    if (request.method.empty()) {
        request.method = "GET";
    }
    const std::string scheme = scheme_of(request.uri);
    auto it = std::find_if(m_spec.schemes.begin(), m_spec.schemes.end(),
                           [&](const PrivateScheme& s) { return s.name == scheme; });
    if (it == m_spec.schemes.end()) {
        // The engine refuses a scheme nobody registered: a network error, no answer.
        m_host.record(label() + ": refused scheme " + scheme);
        return id;
    }
    auto responder =
        std::make_shared<RecordingResponder>(m_host, [this, id](SchemeResponse response) {
            m_responses.push_back({id, std::move(response)});
        });
    // The shared pointer lets the handler keep the responder and answer after this call returns.
    // Even an immediate answer shows up in response() only once the loop has run the posted task.
    it->handler(std::move(request), responder);
    return id;
}

std::optional<SchemeResponse> HeadlessWebview::response(std::uint64_t request_id) const {
    for (const auto& recorded : m_responses) {
        if (recorded.request_id == request_id) {
            return recorded.response;
        }
    }
    return std::nullopt;
}

void HeadlessWebview::post_message(std::optional<std::string> body, std::string document_url) {
    if (m_spec.message_handler.empty()) {
        return;
    }
    // The origin is worked out first because document_url is moved into the message below.
    std::string origin = webview_origin(document_url);
    m_delegate.on_script_message({.webview_label = label(),
                                  .body = std::move(body),
                                  .origin_url = std::move(document_url),
                                  .document_origin = std::move(origin)});
}

// Asks the delegate first, so a cancelled navigation changes no history. An accepted one drops the
// entries ahead: with a, b, c and the index on b, going to d leaves a, b, d. url() gives the new
// address at once, while the page load is reported later from the loop.
bool HeadlessWebview::navigate(const std::string& url) {
    if (m_delegate.decide_navigation(label(), url) == NavigationDecision::cancel) {
        m_host.record(label() + ": navigation cancelled " + url);
        return false;
    }
    // Without this check, resizing an empty history to index + 1 would add a blank entry before
    // the new address.
    if (!m_history.empty()) {
        m_history.resize(m_history_index + 1);
    }
    m_history.push_back(url);
    m_history_index = m_history.size() - 1;
    m_host.post([this, url] { commit(url); });
    return true;
}

bool HeadlessWebview::request_new_window(const std::string& url) {
    m_host.record(label() + ": new window refused " + url);
    return false;
}

bool HeadlessWebview::request_download(const std::string& url) {
    m_host.record(label() + ": download cancelled " + url);
    return false;
}

void HeadlessWebview::crash() {
    m_host.record(label() + ": content process ended");
    // The window is looked up by label when the task runs, since it may have been destroyed since
    // the crash. In that case the delegate hears nothing.
    m_host.post([this, window_label = label()] {
        HeadlessWindow* window = m_host.window(window_label);
        if (window == nullptr) {
            debug_log("failed to get window");
            return;
        }
        HeadlessWebview* webview = window->headless_webview();
        if (webview == nullptr) {
            debug_log("failed to find webview");
            return;
        }
        webview->m_delegate.on_content_process_ended(webview->label());
    });
}

void HeadlessWebview::drag(DragKind kind, std::vector<std::string> paths, double x, double y) {
    if (!m_spec.drag_drop_enabled) {
        return;
    }
    // Coordinates lose their fraction towards zero: 10.9 becomes 10 and -3.7 becomes -3.
    DragEvent event{.window_label = label(),
                    .kind = kind,
                    .paths = std::move(paths),
                    .x = std::trunc(x),
                    .y = std::trunc(y)};
    m_host.post([this, event = std::move(event)] { m_delegate.on_drag(event); });
}

void HeadlessWebview::press_extra_button(const ExtraButtonEvent& event) {
    // Goes the same way as other scripts, so it too can be held until the next commit.
    evaluate_script(extra_button_script(event));
}

bool HeadlessWebview::key_not_taken_by_page(std::uint32_t modifiers, const std::string& key) {
    return m_delegate.on_unhandled_key(label(), modifiers, key);
}

bool HeadlessWebview::press_key(std::uint32_t modifiers, const std::string& typed) {
    // The keys of a US keyboard that type another symbol with Shift: the symbol without Shift,
    // then with it. Letters type their capital.
    static constexpr auto shifted = std::to_array<std::pair<std::string_view, std::string_view>>({
        {"1", "exclam"},
        {"2", "at"},
        {"3", "numbersign"},
        {"4", "dollar"},
        {"5", "percent"},
        {"6", "asciicircum"},
        {"7", "ampersand"},
        {"8", "asterisk"},
        {"9", "parenleft"},
        {"0", "parenright"},
        {"minus", "underscore"},
        {"equal", "plus"},
        {"bracketleft", "braceleft"},
        {"bracketright", "braceright"},
        {"backslash", "bar"},
        {"semicolon", "colon"},
        {"apostrophe", "quotedbl"},
        {"grave", "asciitilde"},
        {"comma", "less"},
        {"period", "greater"},
        {"slash", "question"},
    });
    // As the desktop's key seam reports a press: the key as it types without Shift.
    std::string key = typed;
    // The comparison is with typed, not with the key being changed, so one replacement cannot lead
    // to another: "plus" becomes "equal" and stays so.
    for (const auto& [plain, with_shift] : shifted) {
        if (with_shift == typed) {
            key = plain;
        }
    }
    // Only one-character names are lowered: "A" becomes "a", while a longer name such as "Escape"
    // keeps its capital. The modifiers are passed on unchanged, including any Shift.
    if (key.size() == 1) {
        key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    }
    return key_not_taken_by_page(modifiers, key);
}

} // namespace velta::host::headless
