// A whole bridge call on either transport (the text form of wire.hpp; the first byte picks the
// web view, "main" or another), through the invoke-key check, the grant check with the
// program's grant table (workspace https://velta.app/app/, test commands included), dispatch to
// a family and the answer on the path the call came by. Every command of the catalogue is
// served by a stand-in that decodes the common arguments and answers with them (and sends them
// on a channel when it is given one); the channel family is the real one. Whatever the input:
// - the scheme path answers at most once, and every response carries the access-control header;
// - a call from a live web view that reads but carries another invoke key gets no response,
//   runs nothing and sends no script;
// - every script sent runs only in a document of the calling origin.

#include "bridge/acl/access_control.hpp"
#include "bridge/acl/catalogue.hpp"
#include "bridge/bridge.hpp"
#include "bridge/bridge_fixture.hpp"
#include "bridge/channel.hpp"
#include "commands/vocabularies.hpp"
#include "fuzz_support.hpp"
#include "wire.hpp"

#include <atomic>
#include <memory>

namespace {

using namespace velta;
using bridge::BridgeAnswer;
using bridge::Invocation;

class StandInFamily final : public bridge::CommandFamily {
public:
    StandInFamily(std::string name, const std::vector<std::string_view>& commands,
                  std::atomic<int>& runs)
        : m_name(std::move(name)) {
        for (const std::string_view command : commands) {
            m_commands.add(std::string(command), bridge::RunMode::immediate,
                           [&runs](Invocation& call) { return answer(call, runs); });
        }
    }
    [[nodiscard]] std::string_view name() const override { return m_name; }
    [[nodiscard]] const bridge::Command* find_command(std::string_view name) const override {
        return m_commands.find(name);
    }

private:
    static BridgeAnswer answer(Invocation& call, std::atomic<int>& runs) {
        ++runs;
        if (const auto* raw = std::get_if<bridge::RawBytes>(&call.body())) {
            return BridgeAnswer::raw(raw->bytes);
        }
        auto label = bridge::optional_argument<std::string>(call, "label");
        if (!label) {
            return BridgeAnswer::failure(label.error().message);
        }
        auto count = bridge::optional_argument<std::uint32_t>(call, "count");
        if (!count) {
            return BridgeAnswer::failure(count.error().message);
        }
        auto value = bridge::optional_argument<nlohmann::json>(call, "value");
        if (!value) {
            return BridgeAnswer::failure(value.error().message);
        }
        if (auto channel_field = bridge::optional_argument<nlohmann::json>(call, "onEvent");
            channel_field && *channel_field) {
            auto id = bridge::channel_argument(call, "onEvent");
            if (!id) {
                return BridgeAnswer::failure(id.error().message);
            }
            bridge::Channel channel(*id, call);
            channel.send_json(value->value_or(nullptr));
            channel.send_raw(std::string(count->value_or(0) % 4096, 'x'));
        }
        return BridgeAnswer::json(nlohmann::json{{"command", call.command()},
                                                 {"label", label->value_or("")},
                                                 {"value", value->value_or(nullptr)}});
    }

    std::string m_name;
    bridge::CommandTable m_commands;
};

struct World {
    std::atomic<int> runs{0};
    bridge::testing::FakeHost host;
    TaskPool pool{1};
    bridge::FamilyRegistry families;
    std::vector<std::string> evaluated;
    std::optional<bridge::Bridge> bridge;

    World() {
        for (const auto& vocabulary :
             commands::family_vocabularies(bridge::acl::TestCommands::included)) {
            (void)families.add(std::make_unique<StandInFamily>(
                std::string(bridge::acl::family_name_of(vocabulary.family_key)),
                vocabulary.commands, runs));
        }
        (void)families.add(bridge::make_channel_family());
        auto settings =
            config::make_app_settings(config::BuildInputs{.workspace_url = "https://velta.app/app/",
                                                          .identifier = "app.velta.desktop",
                                                          .proxy_url = ""});
        auto access = bridge::acl::build_access_control(
            settings.value(), commands::family_vocabularies(bridge::acl::TestCommands::included));
        bridge.emplace(
            std::string(fuzz::invoke_key), families, bridge::acl::make_access_check(access.value()),
            bridge::WebviewAccess{
                .window_of = [](const std::string& label) -> std::optional<std::string> {
                    return label == "main" ? std::optional<std::string>("main") : std::nullopt;
                },
                .evaluate = [this](const std::string& /*label*/,
                                   std::string script) { evaluated.push_back(std::move(script)); }},
            host, pool);
    }
};

// The bridge writes one of these two openings before every script.
bool guarded(const std::string& script) {
    return script.starts_with("if (location.origin === ") || script.starts_with("if (false)");
}

// A POST from a live web view that reads, with another key: the bridge must drop it. (What does
// not read is answered with the reading failure before the key is looked at.)
bool reads_with_foreign_key(const host::SchemeRequest& request) {
    if (request.method != "POST" || request.webview_label != "main") {
        return false;
    }
    host::SchemeRequest copy = request;
    auto read = bridge::read_scheme_request(copy);
    return read && read->invoke_key != fuzz::invoke_key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and kept for the process's life: the pool's thread must not outlive it.
    static World* const world = new World;
    if (size == 0) {
        return 0;
    }
    const std::string webview = (data[0] & 1) != 0 ? "main" : "other";
    auto call = fuzz::read_wire_call(fuzz::as_text(data + 1, size - 1), webview);
    world->evaluated.clear();
    // Bodies parked by earlier inputs stay fetchable for a while, then go as a navigation would
    // drop them, so that memory stays flat over a long run.
    if (bridge::channel_data().size() > 64) {
        bridge::channel_data().navigation_committed("main");
        bridge::channel_data().navigation_committed("other");
    }
    const int runs_before = world->runs.load();
    bool foreign_key = false;
    if (call.scheme) {
        foreign_key = reads_with_foreign_key(*call.scheme);
        auto responder = std::make_shared<bridge::testing::RecordingResponder>();
        world->bridge->handle_scheme_request(std::move(*call.scheme), responder);
        world->host.run_posted();
        const auto responses = responder->responses();
        fuzz::check(responses.size() <= 1, "a scheme request is answered at most once");
        for (const auto& response : responses) {
            fuzz::check(
                host::find_header(response.headers, "Access-Control-Allow-Origin").has_value(),
                "every response carries the access-control headers", response.body);
        }
        if (foreign_key) {
            fuzz::check(responses.empty(), "a call with another key gets no response");
        }
    } else {
        auto envelope = bridge::read_envelope(call.message->body.value_or(""));
        foreign_key = webview == "main" && envelope && envelope->invoke_key != fuzz::invoke_key;
        world->bridge->on_script_message(*call.message);
        world->host.run_posted();
    }
    if (foreign_key) {
        fuzz::check(world->runs.load() == runs_before, "a call with another key runs nothing");
        fuzz::check(world->evaluated.empty(), "a call with another key sends no script");
    }
    for (const std::string& script : world->evaluated) {
        fuzz::check(guarded(script), "every script is guarded by the calling origin", script);
    }
    return 0;
}
