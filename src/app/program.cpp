#include "app/context_thread.hpp"
#include "app/fatal.hpp"
#include "app/shell.hpp"
#include "assets/local_pages.hpp"
#include "assets/local_scheme.hpp"
#include "bridge/acl/access_control.hpp"
#include "commands/opener_family.hpp"

#include <cstdio>

namespace velta::app {

void install_shell_services(Shell& shell) {
    // The local pages, on the local scheme of every web view, served on the shell's task pool
    // (which exists once the shell is assembled, before any web view is made).
    auto pages = shell.context().local_pages;
    shell.add_private_scheme(std::string(assets::local_scheme_name),
                             [pages, &shell](const std::string&, const std::string& origin) {
                                 return assets::make_local_scheme_handler(pages, origin,
                                                                          shell.task_pool());
                             });
}

int run_application(const config::BuildInputs& inputs, const HostFactory& make_host) {
    // The program's own family, the opener, goes in before the shell exists, so it is first in
    // the registry.
    AppBuilder builder;
    builder.program_families.push_back(commands::make_opener_family());

    // The context is built on a thread of its own with an 8 MiB stack, whatever the main
    // thread's. The grant table is built with the context: a compiled-in pattern that does not
    // compile stops start-up the same way.
    std::shared_ptr<bridge::acl::AccessControl> access;
    auto context = build_context_on_thread([&inputs, &access]() -> Result<config::AppContext> {
        auto built = config::build_context(inputs);
        if (!built) {
            return built;
        }
        built->local_pages = assets::make_local_pages();
        auto grants = bridge::acl::build_access_control(built->settings);
        if (!grants) {
            return std::unexpected(grants.error());
        }
        access = std::move(*grants);
        return built;
    });
    if (!context) {
        std::fputs("the generated Skiff `Context` panicked during creation\n", stderr);
        std::fflush(stderr);
        std::_Exit(fatal_status);
    }

    // The host, then the shell on it, assembled with the grant check and its private schemes.
    auto host = make_host();
    if (!host) {
        fatal("error while running VELTA: " + host.error().message);
    }
    Shell shell(std::move(*context), **host, std::move(builder));
    shell.set_access_check(bridge::acl::make_access_check(access));
    install_shell_services(shell);
    if (auto assembled = shell.assemble(); !assembled) {
        fatal("error while running VELTA: " + assembled.error().message);
    }

    // The loop runs until the application ends; its status is the process's.
    return shell.run();
}

} // namespace velta::app
