#pragma once

// Runs the whole shell on the headless desktop, step by step.

#include "app/shell.hpp"
#include "assets/local_pages.hpp"
#include "host/headless/headless_host.hpp"
#include "support/main_thread.hpp"
#include "test_support/null_services.hpp"

#include <memory>
#include <string>
#include <vector>

namespace velta::test_support {

// A family that writes what happens to it into a shared journal.
class JournalFamily final : public bridge::CommandFamily {
public:
    JournalFamily(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_journal(journal) {}
    [[nodiscard]] std::string_view name() const override { return m_name; }
    Result<void> initialise(bridge::ShellServices& /*shell*/) override {
        m_journal.push_back("init " + m_name);
        if (fail_initialise) {
            return fail("family " + m_name + " could not start");
        }
        return {};
    }
    void on_ready() override { m_journal.push_back("ready " + m_name); }
    void on_window_event(const host::WindowEvent& event) override { events.push_back(event.kind); }
    void on_exit() override { m_journal.push_back("exit " + m_name); }

    bool fail_initialise = false;
    std::vector<host::WindowEventKind> events;

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

class ShellOnHeadless {
public:
    explicit ShellOnHeadless(
        host::headless::HeadlessConfig config = host::headless::default_config(),
        app::AppBuilder builder = {}, app::FamilyList builtins = {}, bool with_pages = false)
        : host(std::move(config)),
          shell(make_context(with_pages), host, std::move(builder), std::move(builtins)) {}

    static config::AppContext make_context(bool with_pages) {
        auto context = *config::build_context(test_inputs());
        if (with_pages) {
            context.local_pages = assets::make_local_pages();
        }
        return context;
    }

    // Assembles, starts the loop and runs until the start-up windows are up. The test's thread
    // runs the loop: it registers as the main thread, as Shell::run does.
    void start() {
        register_main_thread();
        auto assembled = shell.assemble();
        if (!assembled) {
            throw std::runtime_error(assembled.error().message);
        }
        host.start(shell);
        host.run_until_idle();
    }

    host::headless::HeadlessHost host;
    app::Shell shell;
};

} // namespace velta::test_support
