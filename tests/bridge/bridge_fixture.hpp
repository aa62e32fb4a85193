/*
 * Connects a real Bridge to in-memory doubles, so a test can push a call in and read back what
 * came out. A call enters as a scheme request, answered through a recording responder, or as a
 * script message, answered by a script collected under a lock. The grant check is a callback that
 * records what it was asked. Task commands run on a pool, so a test waits for the pool to go idle
 * and, on the message path, then runs the host's posted work before it reads the answer. The free
 * functions build expected scripts and edit headers.
 */
#pragma once

// A bridge driven without a GUI: scheme requests and script messages go in directly; responses
// and evaluated scripts are recorded. The test's thread plays the main thread; work posted to
// the loop waits in the fake host until the test runs it.

#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "commands/test_family.hpp"
#include "support/task_pool.hpp"
#include "test_support/bridge_call.hpp"
#include "test_support/null_host.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velta::bridge::testing {

using test_support::RecordingResponder;

// Records what was posted; the test runs it on its own thread.
class FakeHost final : public test_support::NullHost {
public:
    bool post(std::move_only_function<void()> task) override {
        std::lock_guard lock(m_mutex);
        // A closed host drops the task unrun; false tells the caller that it will not run.
        if (m_closed) {
            return false;
        }
        m_posted.push_back(std::move(task));
        return true;
    }

    std::size_t pending() {
        std::lock_guard lock(m_mutex);
        return m_posted.size();
    }
    // Runs what was posted, in order, on the calling thread.
    void run_posted() {
        // The queue is swapped out under the lock and run without it, so a task may post again
        // without deadlocking. What it posts waits for the next run_posted.
        std::vector<std::move_only_function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_posted);
        }
        for (auto& task : tasks) {
            task();
        }
    }
    void close() {
        std::lock_guard lock(m_mutex);
        // Only later posts are refused: tasks already queued stay, and run_posted still runs them.
        m_closed = true;
    }
    // The loop ends with work still queued: the work is destroyed unrun.
    void discard_posted() {
        // Declared before the lock and therefore destroyed after its release: a task whose
        // destructor posts again gets false instead of deadlocking.
        std::vector<std::move_only_function<void()>> tasks;
        std::lock_guard lock(m_mutex);
        tasks.swap(m_posted);
        m_closed = true;
    }
    void reopen() {
        std::lock_guard lock(m_mutex);
        // Later posts are accepted again; discarded tasks do not come back.
        m_closed = false;
    }

private:
    // Guards the queue and the closed flag, since tasks are posted from pool threads too.
    std::mutex m_mutex;
    std::vector<std::move_only_function<void()>> m_posted;
    bool m_closed = false;
};

// A family whose commands show what reached them.
class ProbeFamily final : public CommandFamily {
public:
    // The ping callback captures `this`, so the family has to keep its address; the fixture holds
    // it on the heap. bad_utf8 and throws fail at different stages: the first when its answer is
    // written as JSON, the second while it runs as a task.
    ProbeFamily() {
        m_commands
            .add("ping", RunMode::immediate,
                 [this](Invocation& /*call*/) {
                     ++runs;
                     return BridgeAnswer::json("pong");
                 })
            .add("bytes", RunMode::immediate,
                 [](Invocation& /*call*/) {
                     // The length is explicit because a plain C string would end at the leading
                     // NUL and give an empty answer.
                     return BridgeAnswer::raw(std::string("\x00\x01\xff", 3));
                 })
            .add("refuse", RunMode::immediate,
                 [](Invocation& /*call*/) {
                     // An object instead of a message, so tests see that a structured failure
                     // arrives unwrapped.
                     return BridgeAnswer::failure_value(nlohmann::json{{"code", 7}});
                 })
            .add("bad_utf8", RunMode::immediate,
                 [](Invocation& /*call*/) { return BridgeAnswer::json(std::string("\xff")); })
            .add("throws", RunMode::task,
                 [](Invocation& /*call*/) -> BridgeAnswer { throw std::runtime_error("boom"); })
            .add("args", RunMode::immediate, [](Invocation& call) {
                // Arguments are read in the order name, count, onEvent, and the first failure is
                // the answer.
                auto name = required_argument<std::string>(call, "name");
                if (!name) {
                    return BridgeAnswer::failure(name.error().message);
                }
                auto count = optional_argument<std::uint32_t>(call, "count");
                if (!count) {
                    return BridgeAnswer::failure(count.error().message);
                }
                // Read as plain JSON only to learn whether it is present; channel_argument below
                // checks its form.
                auto channel = optional_argument<nlohmann::json>(call, "onEvent");
                if (!channel) {
                    return BridgeAnswer::failure(channel.error().message);
                }
                // A missing or null count becomes 0. Keys come out sorted, so `channel` precedes
                // `count` and `name` in the answer text.
                nlohmann::json out{{"name", *name}, {"count", count->value_or(0)}};
                if (*channel) {
                    auto id = channel_argument(call, "onEvent");
                    if (!id) {
                        return BridgeAnswer::failure(id.error().message);
                    }
                    out["channel"] = *id;
                }
                return BridgeAnswer::json(out);
            });
    }
    [[nodiscard]] std::string_view name() const override { return "probe"; }
    [[nodiscard]] const Command* find_command(std::string_view name) const override {
        return m_commands.find(name);
    }

    // Counts ping only. Zero says nothing about whether another probe command ran.
    std::atomic<int> runs{0};

private:
    CommandTable m_commands;
};

// The wrong-key test spells its near misses out from this text, so change both together. It has to
// stay printable ASCII: a key header with other bytes is refused before keys are compared.
inline constexpr const char* test_key = "rT8%w&Zq2.Lm]9bV!xK0";
// Has no trailing slash, as in location.origin; message() appends "/app/" to it.
inline constexpr const char* workspace_origin = "https://velta.app";

struct EvaluatedScript {
    std::string webview;
    std::string script;
};

class BridgeFixture {
public:
    BridgeFixture() {
        (void)families.add(std::make_unique<ProbeFamily>());
        (void)families.add(commands::make_test_family());
        (void)families.add(make_channel_family());
        // The cast holds because "probe" is the name of the ProbeFamily registered above.
        probe = static_cast<ProbeFamily*>(families.find("probe"));
        bridge.emplace(
            test_key, families,
            [this](const AccessQuery& query) {
                // Recorded before the decision, so refused calls show up too, and copied into
                // owned strings so they outlive the query.
                queries.push_back({std::string(query.command), query.family_command,
                                   query.origin.href(), std::string(query.window_label),
                                   std::string(query.webview_label)});
                // Matches the full command name, such as `plugin:probe|ping`.
                return refused.contains(std::string(query.command))
                           ? AccessDecision{Access::refused, nullptr}
                           : AccessDecision{Access::allowed, nullptr};
            },
            WebviewAccess{
                .window_of = [this](const std::string& label) -> std::optional<std::string> {
                    // Taking a label out of live_webviews is how a test makes a web view
                    // disappear.
                    if (!live_webviews.contains(label)) {
                        return std::nullopt;
                    }
                    return "main";
                },
                .evaluate =
                    [this](const std::string& label, std::string script) {
                        std::lock_guard lock(scripts_mutex);
                        evaluated.push_back({label, std::move(script)});
                    }},
            host, pool);
    }

    // Members are destroyed in reverse order, the bridge before the pool, so the pool is shut down
    // while both still exist.
    ~BridgeFixture() { pool.shutdown(); }

    // The bridge's callbacks hold this object's address, so a copy would record into the original.
    BridgeFixture(const BridgeFixture&) = delete;
    BridgeFixture& operator=(const BridgeFixture&) = delete;

    // A well-formed POST; tests change or remove headers from here.
    static host::SchemeRequest post(std::string_view command_encoded, std::string body = "{}",
                                    std::string content_type = "application/json") {
        host::SchemeRequest request;
        request.webview_label = "main";
        request.method = "POST";
        // The command is appended as given: the caller percent-encodes it.
        request.uri = "ipc://localhost/" + std::string(command_encoded);
        // An empty type sends no header at all, which makes the body raw bytes.
        if (!content_type.empty()) {
            request.headers.emplace_back("Content-Type", content_type);
        }
        request.headers.emplace_back("Skiff-Invoke-Key", test_key);
        request.headers.emplace_back("Origin", workspace_origin);
        // Ids 11 and 12 differ from the 21 and 22 of envelope(), so an id from the wrong path
        // would show.
        request.headers.emplace_back("Skiff-Callback", "11");
        request.headers.emplace_back("Skiff-Error", "12");
        request.body = std::move(body);
        return request;
    }

    std::vector<host::SchemeResponse> send(host::SchemeRequest request) {
        auto responder = std::make_shared<RecordingResponder>();
        bridge->handle_scheme_request(std::move(request), responder);
        // Kept so a test can inspect use_count: once this function returns, a count of 1 means
        // nobody else holds the responder.
        last_responder = responder;
        // Holds only what was answered before the handler returned; answers from the pool come
        // later.
        return responder->responses();
    }

    // Sends and expects exactly one response.
    host::SchemeResponse send_one(host::SchemeRequest request) {
        auto responses = send(std::move(request));
        if (responses.size() != 1) {
            host::SchemeResponse none;
            // The count is stored negated, so two responses give status -2 and none gives 0, and a
            // check for a real status fails.
            none.status = -static_cast<int>(responses.size());
            return none;
        }
        return responses.front();
    }

    static nlohmann::json envelope(std::string command,
                                   nlohmann::json payload = nlohmann::json::object()) {
        return nlohmann::json{{"cmd", std::move(command)},
                              {"callback", 21},
                              {"error", 22},
                              {"payload", std::move(payload)},
                              {"options", nlohmann::json::object()},
                              {"__SKIFF_INVOKE_KEY__", test_key}};
    }

    // A message from a document at `url` whose location.origin is `document_origin`.
    void message(std::optional<std::string> body, std::string label = "main",
                 std::string url = std::string(workspace_origin) + "/app/",
                 std::string document_origin = workspace_origin) {
        bridge->on_script_message(
            host::ScriptMessage{.webview_label = std::move(label),
                                .body = std::move(body),
                                .origin_url = std::move(url),
                                .document_origin = std::move(document_origin)});
    }

    std::vector<EvaluatedScript> take_scripts() {
        std::lock_guard lock(scripts_mutex);
        // Also empties the list, so the next call returns only newer scripts.
        return std::exchange(evaluated, {});
    }

    struct Query {
        std::string command;
        bool family_command;
        std::string origin;
        std::string window;
        std::string webview;
    };

    FakeHost host;
    TaskPool pool{2};
    FamilyRegistry families;
    ProbeFamily* probe = nullptr;
    std::set<std::string> live_webviews{"main"};
    std::set<std::string> refused;
    std::vector<Query> queries;
    std::mutex scripts_mutex;
    std::vector<EvaluatedScript> evaluated;
    std::shared_ptr<RecordingResponder> last_responder;
    // Declared last so that it is destroyed first, before the host, pool and families it was
    // given.
    std::optional<Bridge> bridge;
};

// `script` as the shell sends it for a document of `origin`: run only while the document
// there has that origin.
inline std::string for_document(std::string_view origin, std::string_view script) {
    // The origin is inserted unescaped, so this suits only origins without quotes or backslashes.
    return "if (location.origin === \"" + std::string(origin) + "\") { " + std::string(script) +
           " }";
}

// The text of a console-error script for a workspace document; "<not a console error>" when
// the script has another form.
inline std::string console_error_text(const std::string& script) {
    const std::string head =
        "if (location.origin === \"" + std::string(workspace_origin) + "\") { console.error(";
    const std::string tail = ") }";
    // The head ends in "(" and the tail starts with ")", so they cannot overlap and the length
    // computed below cannot wrap.
    if (!script.starts_with(head) || !script.ends_with(tail)) {
        return "<not a console error>";
    }
    // With exceptions off, a malformed literal gives a discarded value, which is not a string and
    // so yields the marker.
    auto text = nlohmann::json::parse(
        script.substr(head.size(), script.size() - head.size() - tail.size()), nullptr, false);
    return text.is_string() ? text.get<std::string>() : "<not a console error>";
}

// The value of the first header named `name` (exact case), or "<absent>".
inline std::string header(const host::SchemeResponse& response, std::string_view name) {
    auto value = host::find_header(response.headers, name);
    return value ? std::string(*value) : std::string("<absent>");
}

inline void remove_header(host::SchemeRequest& request, std::string_view name) {
    // Wrapping each entry in a list of its own applies find_header's name matching, and removes
    // every match rather than the first.
    std::erase_if(request.headers, [&](const auto& entry) {
        return host::find_header(host::HeaderList{entry}, name).has_value();
    });
}

inline void set_header(host::SchemeRequest& request, std::string_view name, std::string value) {
    // Removing first leaves a single entry of that name, now at the end; a header that was absent
    // is simply added.
    remove_header(request, name);
    request.headers.emplace_back(std::string(name), std::move(value));
}

} // namespace velta::bridge::testing
