#pragma once

// The app, path, resources and image families behind a real Bridge that lets every call
// through, with shell services over a fake host: calls go in as scheme requests, answers come
// back as the page would receive them.

#include "../bridge/bridge_fixture.hpp"
#include "commands/app_family.hpp"
#include "commands/image_family.hpp"
#include "commands/path_family.hpp"
#include "commands/resources_family.hpp"
#include "test_support/bridge_call.hpp"
#include "test_support/null_services.hpp"

#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velta::commands::testing {

using test_support::Answer;

// Resource tables whose ids the test can choose, and web views placed in windows by the test.
// The application menu is not part of these tests: nothing is installed or performed.
class FakeServices final : public test_support::NullServices {
public:
    explicit FakeServices(host::Host& host)
        : NullServices(host), tables([this]() -> Result<bridge::ResourceId> {
              if (ids.empty()) {
                  return bridge::system_resource_id();
              }
              auto next = ids.front();
              ids.pop_front();
              return next;
          }) {}

    [[nodiscard]] bridge::ResourceTables& resources() override { return tables; }
    [[nodiscard]] std::optional<std::string>
    window_of_webview(const std::string& webview_label) const override {
        auto it = window_of.find(webview_label);
        return it == window_of.end() ? std::nullopt : std::optional(it->second);
    }

    // Ids the tables draw next, before the system's random ones.
    std::deque<Result<bridge::ResourceId>> ids;
    bridge::ResourceTables tables;
    std::map<std::string, std::string> window_of{{"main", "main"}};
};

class FamiliesFixture : public bridge::testing::BridgeFixture {
public:
    FamiliesFixture() : services(host) {
        (void)families.add(make_app_family(services));
        (void)families.add(make_resources_family(services));
        (void)families.add(make_image_family(services));
        (void)families.add(make_path_family(services));
    }

    // "plugin:<family>|<command>" with `args` as the JSON body, from the web view `label`.
    Answer call(std::string_view family, std::string_view command,
                const nlohmann::json& args = nlohmann::json::object(),
                const std::string& label = "main") {
        live_webviews.insert(label);
        return test_support::call_bridge(
            *bridge,
            test_support::call_request("plugin:" + std::string(family) + "|" + std::string(command),
                                       args, bridge::testing::test_key,
                                       bridge::testing::workspace_origin, label),
            [this] { pool.wait_idle(); });
    }

    FakeServices services;
};

} // namespace velta::commands::testing
