// Prints the scripts the shell sends into pages, for the JavaScript tests, which run them in a
// simulated page:
//   shell_scripts_dump '<requests>'
// where <requests> is a JSON array of these objects, each for a document of "origin":
//   {"listen": {"origin", "event", "target", "handler", "id"}}
//   {"emit": {"origin", "event", "payload", "ids"}}            "payload" is JSON text
//   {"answer": {"origin", "callback", "error", "ok", "json"}}  "json" is the answer's JSON text
//   {"channel": {"origin", "id", "messages"}}                  JSON texts sent on a channel,
//                                                               then its end
// Output: a JSON array holding, for each request, its script (a channel's: an array of them).

#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/protocol.hpp"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace velta::bridge;

json channel_scripts(const json& request) {
    json scripts = json::array();
    Channel channel(
        request["id"].get<std::uint32_t>(),
        [&scripts](std::string script) { scripts.push_back(std::move(script)); }, "main",
        request["origin"].get<std::string>());
    for (const auto& message : request["messages"]) {
        channel.send_json_text(message.get<std::string>());
    }
    channel.close();
    return scripts;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: shell_scripts_dump '<requests as JSON>'\n", stderr);
        return 2;
    }
    try {
        const auto requests = json::parse(argv[1]);
        auto out = json::array();
        for (const auto& request : requests) {
            if (request.contains("listen")) {
                const auto& l = request["listen"];
                auto target = decode_event_target(l["target"]);
                if (!target) {
                    std::cerr << "shell_scripts_dump: " << target.error().message << '\n';
                    return 2;
                }
                out.push_back(listen_script(
                    l["origin"].get<std::string>(), l["event"].get<std::string>(), *target,
                    l["handler"].get<std::uint32_t>(), l["id"].get<std::uint32_t>()));
            } else if (request.contains("emit")) {
                const auto& e = request["emit"];
                out.push_back(emit_script(
                    e["origin"].get<std::string>(), e["event"].get<std::string>(),
                    e["payload"].get<std::string>(), e["ids"].get<std::vector<std::uint32_t>>()));
            } else if (request.contains("answer")) {
                const auto& a = request["answer"];
                auto text = a["json"].get<std::string>();
                out.push_back(answer_script(
                    a["origin"].get<std::string>(),
                    a["ok"].get<bool>() ? BridgeAnswer::json_text(std::move(text))
                                        : BridgeAnswer::failure(text),
                    a["callback"].get<std::uint32_t>(), a["error"].get<std::uint32_t>()));
            } else {
                out.push_back(channel_scripts(request.at("channel")));
            }
        }
        std::cout << out.dump() << '\n';
    } catch (const nlohmann::json::exception& error) {
        std::cerr << "shell_scripts_dump: " << error.what() << '\n';
        return 2;
    }
    return 0;
}
