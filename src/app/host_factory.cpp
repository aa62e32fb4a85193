/*
 * Picks the host from the compiled-in setting: "headless" gives the headless one, any other value
 * GTK, whose factory also receives fatal to call.
 */
#include "app/fatal.hpp"
#include "app/shell.hpp"
#include "config/build_values.hpp"
#include "host/gtk/gtk_host.hpp"
#include "host/headless/headless_host.hpp"

namespace velta::app {

Result<std::unique_ptr<host::Host>> make_configured_host() {
    if (config::build::host == "headless") {
        return std::unique_ptr<host::Host>(std::make_unique<host::headless::HeadlessHost>());
    }
    return host::gtk::make_gtk_host(std::string(config::build::identifier), fatal);
}

} // namespace velta::app
