/*
 * Turns the build inputs into the application context in two steps that can fail, settings first
 * and package identity second, and passes the first error on unchanged.
 */
#include "config/context.hpp"

namespace velta::config {

Result<AppContext> build_context(const BuildInputs& inputs) {
    auto settings = make_app_settings(inputs);
    if (!settings) {
        return std::unexpected(settings.error());
    }
    auto package = make_package_identity(settings->version);
    if (!package) {
        return std::unexpected(package.error());
    }
    // Settings can be moved from here because the version text has already been parsed.
    AppContext context{
        .settings = std::move(*settings),
        .package = std::move(*package),
        .default_window_icon = default_window_icon(),
        .app_icon = std::nullopt,
        .global_bridge_scripts = std::nullopt,
        .local_pages = nullptr,
    };
    return context;
}

} // namespace velta::config
