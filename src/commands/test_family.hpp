#pragma once

// The `test` family: commands that exist only in test and benchmark builds, so that tests and
// benchmarks can drive the bridge end to end with payloads of a chosen form and size. The
// shell registers it only when the build-time test-commands switch is on. Arguments are listed
// in README.md.

#include "bridge/command.hpp"
#include "bridge/family.hpp"

#include <memory>
#include <string_view>

namespace velta::commands {

inline constexpr std::string_view test_family_name = "test";

class TestFamily final : public bridge::CommandFamily {
public:
    TestFamily();
    [[nodiscard]] std::string_view name() const override { return test_family_name; }
    [[nodiscard]] const bridge::Command* find_command(std::string_view name) const override {
        return m_commands.find(name);
    }

private:
    bridge::CommandTable m_commands;
};

std::unique_ptr<bridge::CommandFamily> make_test_family();

} // namespace velta::commands
