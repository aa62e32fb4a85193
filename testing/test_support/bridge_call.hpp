#pragma once

// Sends a call the way the page's script does and reads the answer the way the page would:
// straight into a Bridge's scheme handler, or from a web view on the headless desktop with the
// loop run until the answer is back.

#include "bridge/bridge.hpp"
#include "host/headless/headless_host.hpp"
#include "host/webview.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velta::test_support {

// One answer as the page sees it.
struct Answer {
    int status = 0;       // the HTTP status; 0 when no single response came
    std::string response; // the Skiff-Response header ("ok" or "error"), empty when absent
    bool ok = false;      // the response is "ok"
    nlohmann::json value; // the body parsed: the answer, or the failure value
    std::string text;     // the body as sent, member order included
};

// `command` as the scheme path carries it: "plugin:window|title" -> "plugin%3Awindow%7Ctitle".
inline std::string encode_command(std::string_view command) {
    std::string out;
    for (char c : command) {
        if (c == ':') {
            out += "%3A";
        } else if (c == '|') {
            out += "%7C";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A call of `command` ("plugin:<family>|<command>", or an application command) with `args` as
// its JSON body, from a document of `origin` in the web view `webview`.
inline host::SchemeRequest call_request(std::string_view command, const nlohmann::json& args,
                                        std::string_view invoke_key,
                                        std::string_view origin = "https://velta.app",
                                        std::string_view webview = "main") {
    host::SchemeRequest request;
    request.webview_label = std::string(webview);
    request.method = "POST";
    request.uri = "ipc://localhost/" + encode_command(command);
    request.headers = {{"Content-Type", "application/json"},
                       {"Skiff-Invoke-Key", std::string(invoke_key)},
                       {"Origin", std::string(origin)},
                       {"Skiff-Callback", "1"},
                       {"Skiff-Error", "2"}};
    request.body = args.dump();
    return request;
}

// The page's reading of the responses to the call `what`: exactly one, with status 200 and a
// JSON body; anything else fails the test.
inline Answer read_answer(const std::vector<host::SchemeResponse>& responses,
                          std::string_view what) {
    if (responses.size() != 1) {
        ADD_FAILURE() << responses.size() << " responses to " << what << " instead of one";
        return {};
    }
    const host::SchemeResponse& response = responses.front();
    Answer answer;
    answer.status = response.status;
    answer.response = std::string(
        host::find_header(response.headers, "Skiff-Response").value_or(std::string_view()));
    answer.ok = answer.response == "ok";
    answer.value = nlohmann::json::parse(response.body, nullptr, false);
    answer.text = response.body;
    if (answer.status != 200) {
        ADD_FAILURE() << "status " << answer.status << " in the answer to " << what;
    }
    if (answer.value.is_discarded()) {
        ADD_FAILURE() << "the answer to " << what << " is not JSON: " << answer.text;
        answer.value = nullptr;
    }
    return answer;
}

// Keeps what a handler responds.
class RecordingResponder final : public host::SchemeResponder {
public:
    void respond(host::SchemeResponse response) override {
        std::lock_guard lock(m_mutex);
        m_responses.push_back(std::move(response));
    }
    std::vector<host::SchemeResponse> responses() {
        std::lock_guard lock(m_mutex);
        return m_responses;
    }

private:
    std::mutex m_mutex;
    std::vector<host::SchemeResponse> m_responses;
};

// Through the bridge's scheme handler. `settle` runs before the responses are read (to wait for
// the task pool, say); without it only what was answered at once counts.
inline Answer call_bridge(bridge::Bridge& bridge, host::SchemeRequest request,
                          const std::function<void()>& settle = {}) {
    const std::string what = request.uri;
    auto recorder = std::make_shared<RecordingResponder>();
    bridge.handle_scheme_request(std::move(request), recorder);
    if (settle) {
        settle();
    }
    return read_answer(recorder->responses(), what);
}

// Runs the headless desktop's loop until `until()` holds or ten seconds pass; whether it holds.
template <typename Until>
bool run_until(host::headless::HeadlessHost& host, Until until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!until() && std::chrono::steady_clock::now() < deadline) {
        host.run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return until();
}

// The answer to the request `id` sent from `view` (`what` names it in failures), once the loop
// has brought it.
inline Answer await_answer(host::headless::HeadlessHost& host,
                           const host::headless::HeadlessWebview& view, std::uint64_t id,
                           std::string_view what = "the call") {
    if (!run_until(host, [&] { return view.response(id).has_value(); })) {
        return read_answer({}, what);
    }
    return read_answer({*view.response(id)}, what);
}

// From `view`, through the whole shell.
inline Answer call_webview(host::headless::HeadlessHost& host,
                           host::headless::HeadlessWebview& view, host::SchemeRequest request) {
    const std::string what = request.uri;
    return await_answer(host, view, view.send_scheme_request(std::move(request)), what);
}

} // namespace velta::test_support
