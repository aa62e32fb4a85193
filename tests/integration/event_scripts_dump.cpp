// Prints the shell's event scripts for the JavaScript tests, which run them in a simulated page:
//   event_scripts_dump '<requests>'
// where <requests> is a JSON array of {"listen": {"event", "target", "handler", "id"}} and
// {"emit": {"event", "payload", "ids"}} objects ("payload" is JSON text). Output: a JSON array
// with one script per request.

#include "bridge/events.hpp"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: event_scripts_dump '<requests as JSON>'\n", stderr);
        return 2;
    }
    try {
        const auto requests = nlohmann::json::parse(argv[1]);
        auto out = nlohmann::json::array();
        for (const auto& request : requests) {
            if (request.contains("listen")) {
                const auto& l = request["listen"];
                auto target = velta::bridge::decode_event_target(l["target"]);
                if (!target) {
                    std::cerr << "event_scripts_dump: " << target.error().message << '\n';
                    return 2;
                }
                out.push_back(velta::bridge::listen_script(l["event"].get<std::string>(), *target,
                                                           l["handler"].get<std::uint32_t>(),
                                                           l["id"].get<std::uint32_t>()));
            } else {
                const auto& e = request.at("emit");
                out.push_back(velta::bridge::emit_script(
                    e["event"].get<std::string>(), e["payload"].get<std::string>(),
                    e["ids"].get<std::vector<std::uint32_t>>()));
            }
        }
        std::cout << out.dump() << '\n';
    } catch (const nlohmann::json::exception& error) {
        std::cerr << "event_scripts_dump: " << error.what() << '\n';
        return 2;
    }
    return 0;
}
