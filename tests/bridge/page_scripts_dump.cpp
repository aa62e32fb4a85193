// Prints the page scripts the shell would inject, as one JSON object, for the JavaScript tests:
//   page_scripts_dump [--os NAME] [--key KEY] [--zoom] [--freeze] [--https] [--no-families]
// Output: {"invokeKey", "scripts": [{"source", "mainFrameOnly"}], "parts": {core bundle parts}}.

#include "bridge/page_scripts.hpp"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

int main(int argc, char** argv) {
    velta::bridge::PageScriptInputs inputs;
    inputs.os_name = "linux";
    // A fixed key, so the same arguments give the same output on each run.
    inputs.invoke_key = "testKey0123456789abc";
    bool families = true;
    // Skips the program name; an argc of 0 gives an empty span instead of a size wrapped round
    // from -1.
    const std::span args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // An option that needs a value but comes last matches no branch with a value, so it ends
        // as an unknown argument with exit code 2.
        const bool has_value = i + 1 < args.size();
        if (arg == "--os" && has_value) {
            // Moves past the value as well: for `--os macos --zoom`, i goes from 0 to 1 here and
            // the loop continues at 2.
            inputs.os_name = args[++i];
        } else if (arg == "--key" && has_value) {
            inputs.invoke_key = args[++i];
        } else if (arg == "--zoom") {
            inputs.zoom_hotkeys_enabled = true;
        } else if (arg == "--freeze") {
            inputs.freeze_prototype = true;
        } else if (arg == "--https") {
            inputs.use_https_scheme = true;
        } else if (arg == "--no-families") {
            families = false;
        } else {
            std::fprintf(stderr, "page_scripts_dump: unknown argument %s\n", args[i]);
            return 2;
        }
    }
    if (families) {
        // Done after the loop because the family scripts depend on the final OS name, wherever
        // `--os` stood among the arguments.
        inputs.family_scripts = velta::bridge::builtin_family_scripts(inputs.os_name);
    }

    nlohmann::json out;
    out["invokeKey"] = inputs.invoke_key;
    out["scripts"] = nlohmann::json::array();
    for (const auto& script : velta::bridge::build_init_scripts(inputs)) {
        out["scripts"].push_back(
            {{"source", script.source}, {"mainFrameOnly", script.main_frame_only}});
    }
    // The parts are also printed separately, so a reader can run one of them without cutting it
    // out of the bundle.
    const auto parts = velta::bridge::core_bundle_parts(inputs);
    out["parts"] = {{"freezePrototype", parts.freeze_prototype},
                    {"pattern", parts.pattern},
                    {"dispatcher", parts.dispatcher},
                    {"core", parts.core},
                    {"eventInitialisation", parts.event_initialisation}};
    std::cout << out.dump() << '\n';
    return 0;
}
