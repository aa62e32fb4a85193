#pragma once

// The application context: the immutable bundle the shell is started from.

#include "config/icon.hpp"
#include "config/identity.hpp"
#include "config/settings.hpp"
#include "support/error.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velta::config {

// The shell's local pages, served on the local scheme. Implemented by the assets module; the
// context only holds it. Methods may be called from any thread.
class LocalPages {
public:
    virtual ~LocalPages() = default;
    // The page bytes for a normalised path ("index.html"), or nullopt when there is none.
    [[nodiscard]] virtual std::optional<std::string> lookup(std::string_view path) const = 0;
    // Every path the table holds.
    [[nodiscard]] virtual std::vector<std::string> paths() const = 0;
    // Run once when the event loop is ready; a failure ends start-up.
    virtual Result<void> setup() = 0;
};

struct AppContext {
    AppSettings settings;
    PackageIdentity package;
    IconView default_window_icon;
    std::optional<IconView> app_icon; // absent
    // Global bridge object scripts per family: absent, since the global object is off.
    std::optional<std::vector<std::string>> global_bridge_scripts;
    std::shared_ptr<LocalPages> local_pages;

    [[nodiscard]] const std::string& isolation_pattern() const {
        return settings.app.security.isolation_pattern;
    }
};

// Builds the context from the build inputs. Fails when a compiled-in address or version does
// not parse; with the compiled-in values it does not fail.
Result<AppContext> build_context(const BuildInputs& inputs);

} // namespace velta::config
