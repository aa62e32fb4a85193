#pragma once

// The app, path, resources and image families behind a real Bridge that lets every call
// through, with shell services over a fake host: calls go in as scheme requests, answers come
// back as the page would receive them.

#include "../bridge/bridge_fixture.hpp"
#include "bridge/services.hpp"
#include "commands/app_family.hpp"
#include "commands/image_family.hpp"
#include "commands/path_family.hpp"
#include "commands/resources_family.hpp"
#include "config/context.hpp"

#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace velta::commands::testing {

class FakeServices final : public bridge::ShellServices {
public:
    explicit FakeServices(host::Host& host)
        : tables([this]() -> Result<bridge::ResourceId> {
              if (ids.empty()) {
                  return bridge::system_resource_id();
              }
              auto next = ids.front();
              ids.pop_front();
              return next;
          }),
          m_context(*config::build_context({.workspace_url = "https://velta.app/app/",
                                            .identifier = "app.velta.desktop",
                                            .proxy_url = ""})),
          m_host(host), m_windows(host) {}

    [[nodiscard]] const config::AppContext& context() const override { return m_context; }
    [[nodiscard]] host::Host& host() override { return m_host; }
    [[nodiscard]] host::WindowManager& windows() override { return m_windows; }
    [[nodiscard]] bridge::ResourceTables& resources() override { return tables; }
    [[nodiscard]] host::Webview* webview(const std::string& /*label*/) const override {
        return nullptr;
    }
    [[nodiscard]] std::optional<std::string>
    window_of_webview(const std::string& webview_label) const override {
        auto it = window_of.find(webview_label);
        return it == window_of.end() ? std::nullopt : std::optional(it->second);
    }
    [[nodiscard]] std::thread::id main_thread() const override { return m_main; }
    // The application menu is not part of these tests: nothing is installed or performed.
    void install_app_menu(host::Menu /*menu*/,
                          std::function<void(const std::string&)> /*on_item*/) override {}
    [[nodiscard]] std::optional<host::Menu> app_menu_model() const override { return std::nullopt; }
    void perform_predefined(const host::MenuEntry& /*entry*/) override {}

    // Ids the tables draw next, before the system's random ones.
    std::deque<Result<bridge::ResourceId>> ids;
    bridge::ResourceTables tables;
    std::map<std::string, std::string> window_of{{"main", "main"}};

private:
    config::AppContext m_context;
    host::Host& m_host;
    host::WindowManager m_windows;
    std::thread::id m_main = std::this_thread::get_id();
};

// One answer as the page sees it.
struct Answer {
    bool ok = false;
    nlohmann::json value; // the parsed body
    std::string text;     // the body as sent, member order included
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
        auto request =
            post("plugin%3A" + std::string(family) + "%7C" + std::string(command), args.dump());
        request.webview_label = label;
        live_webviews.insert(label);
        auto responder = std::make_shared<bridge::testing::RecordingResponder>();
        bridge->handle_scheme_request(std::move(request), responder);
        pool.wait_idle();
        const auto responses = responder->responses();
        if (responses.size() != 1) {
            return {false, "no single answer", ""};
        }
        return {bridge::testing::header(responses[0], "Skiff-Response") == "ok",
                nlohmann::json::parse(responses[0].body), responses[0].body};
    }

    FakeServices services;
};

} // namespace velta::commands::testing
