#pragma once

// A desktop with nothing on it: no monitors, no pointer, no windows or web views, a loop that
// runs nothing. Fakes derive from it and override only what their tests use, so a method added
// to the host interface is added here once.

#include "host/host.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velta::test_support {

class NullHost : public host::Host {
public:
    int run(host::HostObserver& /*observer*/) override { return 0; }
    // Drops the task, as a loop that has ended does.
    bool post(std::move_only_function<void()> /*task*/) override { return false; }
    void exit(int /*status*/) override {}
    [[nodiscard]] std::vector<host::Monitor> monitors() const override { return {}; }
    [[nodiscard]] std::optional<host::Monitor> primary_monitor() const override {
        return std::nullopt;
    }
    [[nodiscard]] std::optional<host::Monitor>
    monitor_at(host::LogicalPoint /*point*/) const override {
        return std::nullopt;
    }
    [[nodiscard]] std::optional<host::LogicalPoint> pointer_position() const override {
        return std::nullopt;
    }
    host::InstanceClaim claim_instance(const host::InstanceRequest& /*request*/) override {
        return host::InstanceClaim::first;
    }
    Result<host::Window*> create_window(const host::WindowSpec& /*spec*/) override {
        return fail("no windows here");
    }
    Result<host::Webview*> create_webview(host::Window& /*window*/,
                                          const host::WebviewSpec& /*spec*/,
                                          host::WebviewDelegate& /*delegate*/) override {
        return fail("no web views here");
    }
    void set_menu_bar(const host::Menu& /*menu*/,
                      std::function<void(const std::string&)> /*on_activate*/) override {}
    void show_about(const host::AboutMetadata& /*about*/) override {}
    [[nodiscard]] std::string os_name() const override { return "linux"; }
};

} // namespace velta::test_support
