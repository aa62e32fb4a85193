#pragma once

// A launcher that runs nothing: it records each request and answers what the test set.

#include "host/launcher.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace velta::host::testing {

class RecordingLauncher final : public Launcher {
public:
    using Argv = std::vector<std::string>;

    std::expected<ChildStatus, int> run(const std::vector<std::string>& argv) override {
        std::lock_guard lock(m_mutex);
        m_runs.push_back(argv);
        return run_result;
    }
    Result<ShowItemsOutcome> show_items(const std::vector<std::string>& uris) override {
        std::lock_guard lock(m_mutex);
        m_shown.push_back(uris);
        return show_result;
    }
    std::vector<Argv> runs() {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }
    std::vector<Argv> shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

    // What the next requests answer; set before they are made.
    std::expected<ChildStatus, int> run_result = ChildStatus{0};
    Result<ShowItemsOutcome> show_result = ShowItemsOutcome::shown;

private:
    std::mutex m_mutex;
    std::vector<Argv> m_runs;
    std::vector<Argv> m_shown;
};

} // namespace velta::host::testing
