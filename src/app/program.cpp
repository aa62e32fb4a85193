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
    // The local pages, on the local scheme of every web view.
    auto pages = shell.context().local_pages;
    shell.add_private_scheme(std::string(assets::local_scheme_name),
                             [pages](const std::string&, const std::string& origin) {
                                 return assets::make_local_scheme_handler(pages, origin);
                             });
}

int run_application(const config::BuildInputs& inputs, const HostFactory& make_host) {
    // 1-2: the builder with the program's own family, the opener.
    AppBuilder builder;
    builder.program_families.push_back(commands::make_opener_family());

    // 3: the context, built on its own large-stack thread.
    // The grant table is built with the context: a compiled-in pattern that does not compile
    // stops start-up the same way.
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

    // 4: the shell: event loop, families.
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

    // 5: the loop, until the application ends.
    return shell.run();
}

} // namespace velta::app
