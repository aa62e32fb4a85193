// Cost of the bridge's own work per call, outside the engine: reading and checking one request
// on each transport, the grant check, writing answers of 1 KiB and 1 MiB of JSON on each, one
// whole small call (read, key check, grant check, dispatch to `test|echo`, answer) as each
// transport's handler runs it, and one whole call echoing 1 MiB of JSON on the scheme. The
// request copies the loops make are part of each figure: the handler gets its request by value
// too.

#include "assets/local_pages.hpp"
#include "bridge/acl/access_control.hpp"
#include "bridge/bridge.hpp"
#include "bridge/protocol.hpp"
#include "commands/test_family.hpp"
#include "commands/vocabularies.hpp"
#include "config/context.hpp"
#include "support/task_pool.hpp"
#include "test_support/null_host.hpp"

#include <benchmark/benchmark.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

using namespace velta;

const std::string invoke_key(32, 'k');
// The origin the compiled-in workspace address gives the calls.
constexpr const char* workspace_origin = "https://velta.app";
constexpr const char* workspace_page = "https://velta.app/app/";

// The program's own grant check, with the test family granted as in test and benchmark builds.
bridge::AccessCheck program_access_check() {
    auto context = config::build_context(config::compiled_build_inputs());
    if (!context) {
        return {};
    }
    auto access = bridge::acl::build_access_control(
        context->settings, commands::family_vocabularies(bridge::acl::TestCommands::included));
    if (!access) {
        return {};
    }
    return bridge::acl::make_access_check(*access);
}

host::SchemeRequest small_scheme_request() {
    host::SchemeRequest request;
    request.webview_label = "main";
    request.method = "POST";
    request.uri = "ipc://localhost/plugin%3Atest%7Cecho";
    request.headers = {{"Content-Type", "application/json"},
                       {"Skiff-Callback", "3481572"},
                       {"Skiff-Error", "3481573"},
                       {"Skiff-Invoke-Key", invoke_key},
                       {"Origin", workspace_origin},
                       {"Accept", "*/*"},
                       {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"}};
    request.body = R"({"n":1})";
    return request;
}

std::string small_envelope() {
    return R"({"cmd":"plugin:test|echo","callback":3481572,"error":3481573,)"
           R"("options":{"customProtocolIpcBlocked":true},"payload":{"n":1},)"
           R"("__SKIFF_INVOKE_KEY__":")" +
           invoke_key + "\"}";
}

// An array of small records whose compact JSON text is about `bytes` long.
nlohmann::json json_of_size(std::size_t bytes) {
    nlohmann::json out = nlohmann::json::array();
    std::size_t size = 2;
    for (int i = 0; size < bytes; ++i) {
        nlohmann::json record = {{"id", i}, {"name", "item " + std::to_string(i)}, {"done", false}};
        size += record.dump().size() + 1;
        out.push_back(std::move(record));
    }
    return out;
}

// What the start-up's context thread does before the window can open: the context from the
// compiled-in settings, the local pages, the grant table.
void bm_startup_context(benchmark::State& state) {
    for (auto _ : state) {
        auto context = config::build_context(config::compiled_build_inputs());
        if (!context) {
            state.SkipWithError(context.error().message.c_str());
            return;
        }
        context->local_pages = assets::make_local_pages();
        auto access =
            bridge::acl::build_access_control(context->settings, commands::builtin_vocabularies());
        if (!access) {
            state.SkipWithError(access.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(access);
    }
}
BENCHMARK(bm_startup_context)->Unit(benchmark::kMicrosecond);

void bm_read_scheme_request(benchmark::State& state) {
    const host::SchemeRequest prototype = small_scheme_request();
    for (auto _ : state) {
        host::SchemeRequest request = prototype;
        auto read = bridge::read_scheme_request(request);
        if (!read) {
            state.SkipWithError(read.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(bridge::invoke_key_matches(invoke_key, read->invoke_key));
    }
}
BENCHMARK(bm_read_scheme_request);

void bm_read_envelope(benchmark::State& state) {
    const std::string text = small_envelope();
    for (auto _ : state) {
        auto envelope = bridge::read_envelope(text);
        if (!envelope) {
            state.SkipWithError(envelope.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(bridge::invoke_key_matches(invoke_key, envelope->invoke_key));
        benchmark::DoNotOptimize(web::parse_url("https://velta.app/app/"));
    }
}
BENCHMARK(bm_read_envelope);

void bm_grant_check(benchmark::State& state, const char* command) {
    const bridge::AccessCheck check = program_access_check();
    const auto origin = web::parse_url(workspace_page);
    if (!check || !origin) {
        state.SkipWithError("setup failed");
        return;
    }
    const bridge::AccessQuery query{.command = command,
                                    .family_command = true,
                                    .origin = *origin,
                                    .window_label = "main",
                                    .webview_label = "main"};
    if (check(query).access != bridge::Access::allowed) {
        state.SkipWithError("the call is refused");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(check(query));
    }
}
BENCHMARK_CAPTURE(bm_grant_check, test_echo, "plugin:test|echo");
BENCHMARK_CAPTURE(bm_grant_check, app_version, "plugin:app|version");

void bm_scheme_answer_json(benchmark::State& state) {
    const nlohmann::json value = json_of_size(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bridge::scheme_response(bridge::BridgeAnswer::json(value)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_scheme_answer_json)->Arg(1 << 10)->Arg(1 << 20);

void bm_message_answer_json(benchmark::State& state) {
    const nlohmann::json value = json_of_size(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bridge::answer_script(
            "https://velta.test", bridge::BridgeAnswer::json(value), 3481572, 3481573));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_message_answer_json)->Arg(1 << 10)->Arg(1 << 20);

// Runs posted work at once: the bench thread plays the main thread.
class InlineHost final : public test_support::NullHost {
public:
    bool post(std::move_only_function<void()> task) override {
        task();
        return true;
    }
};

class CountingResponder final : public host::SchemeResponder {
public:
    void respond(host::SchemeResponse response) override { m_last_body = std::move(response.body); }
    std::string m_last_body;
};

// Calls `prototype` through the scheme handler, with the program's grant check, once per
// iteration; the answer must be the request's body.
void run_scheme_calls(benchmark::State& state, const host::SchemeRequest& prototype) {
    bridge::FamilyRegistry families;
    if (!families.add(commands::make_test_family())) {
        state.SkipWithError("setup failed");
        return;
    }
    InlineHost host;
    TaskPool pool(1);
    bridge::AccessCheck admit = program_access_check();
    bridge::WebviewAccess webviews{
        .window_of = [](const std::string&) -> std::optional<std::string> { return "main"; },
        .evaluate = [](const std::string&,
                       std::string script) { benchmark::DoNotOptimize(script); }};
    bridge::Bridge bridge(invoke_key, families, admit, webviews, host, pool);
    auto responder = std::make_shared<CountingResponder>();
    for (auto _ : state) {
        bridge.handle_scheme_request(prototype, responder);
    }
    if (responder->m_last_body != prototype.body) {
        state.SkipWithError("the call was not echoed");
    }
}

// One whole small call through the scheme handler.
void bm_whole_small_call(benchmark::State& state) {
    run_scheme_calls(state, small_scheme_request());
}
BENCHMARK(bm_whole_small_call);

// One whole call echoing a JSON object of `range(0)` bytes (`{"items":[records]}`, the shape
// the page's payload figure sends): the body read into a JSON value, the command's answer
// written back.
void bm_whole_json_call(benchmark::State& state) {
    host::SchemeRequest request = small_scheme_request();
    request.body =
        nlohmann::json{{"items", json_of_size(static_cast<std::size_t>(state.range(0)))}}.dump();
    run_scheme_calls(state, request);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(request.body.size()));
}
BENCHMARK(bm_whole_json_call)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// The same call by the message path, answered by a script.
void bm_whole_small_message(benchmark::State& state) {
    bridge::FamilyRegistry families;
    if (!families.add(commands::make_test_family())) {
        state.SkipWithError("setup failed");
        return;
    }
    InlineHost host;
    TaskPool pool(1);
    bridge::AccessCheck admit = program_access_check();
    std::string last_script;
    bridge::WebviewAccess webviews{
        .window_of = [](const std::string&) -> std::optional<std::string> { return "main"; },
        .evaluate = [&last_script](const std::string&,
                                   std::string script) { last_script = std::move(script); }};
    bridge::Bridge bridge(invoke_key, families, admit, webviews, host, pool);
    const host::ScriptMessage message{
        .webview_label = "main", .body = small_envelope(), .origin_url = workspace_page};
    for (auto _ : state) {
        bridge.on_script_message(message);
    }
    if (last_script.find("{\"n\":1}") == std::string::npos) {
        state.SkipWithError("the call was not echoed");
    }
}
BENCHMARK(bm_whole_small_message);

} // namespace
