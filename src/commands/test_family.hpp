#pragma once

// The `test` family: commands that exist only in test and benchmark builds, so that tests and
// benchmarks can drive the bridge end to end with payloads of a chosen form and size. The
// shell registers it only when the build-time test-commands switch is on. Arguments are listed
// in README.md.

#include "bridge/acl/catalogue.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velta::commands {

inline constexpr std::string_view test_family_name = "test";

class TestFamily final : public bridge::TableFamily {
public:
    TestFamily();
    [[nodiscard]] std::string_view name() const override { return test_family_name; }
    void on_unhandled_key(const std::string& webview_label, std::uint32_t modifiers,
                          const std::string& key) override;

private:
    struct UnhandledKey {
        std::string webview_label;
        std::uint32_t modifiers = 0;
        std::string key;
    };
    // Key presses that reached the menu's seam since the page last asked (`unhandled_keys`).
    std::mutex m_keys_lock;
    std::vector<UnhandledKey> m_unhandled_keys;
};

// The family's permission vocabulary, `test`. Every command granted by default (test and benchmark
// builds only).
inline bridge::acl::FamilyVocabulary test_vocabulary() {
    return bridge::acl::granted_by_default("test",
                                           {"echo", "echo_task", "stream", "unhandled_keys"});
}

std::unique_ptr<bridge::CommandFamily> make_test_family();

} // namespace velta::commands
