#include "app/context_thread.hpp"
#include "app/fatal.hpp"
#include "app/shell.hpp"
#include "assets/local_pages.hpp"
#include "assets/local_scheme.hpp"
#include "bridge/acl/access_control.hpp"
#include "commands/download_desk.hpp"
#include "commands/opener_family.hpp"
#include "commands/vocabularies.hpp"

#include <cstdio>
#include <optional>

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
    // Downloads the application's own pages start go to the user's Downloads folder.
    shell.set_download_desk(commands::make_download_desk(host::system_launcher(),
                                                         commands::system_directory_environment()));
}

std::optional<host::InstanceRequest> instance_request(const config::AppSettings& settings) {
    // The store of the window the program starts with; a store in memory is nobody else's.
    if (settings.app.windows.empty() || settings.app.windows.front().incognito) {
        return std::nullopt;
    }
    return host::InstanceRequest{settings.identifier,
                                 settings.app.windows.front().data_store_identifier};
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
        auto grants =
            bridge::acl::build_access_control(built->settings, commands::builtin_vocabularies());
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
    // One process per user and website data store: a start that finds one running hands over
    // to it and ends, having made no window and opened no store.
    if (const auto request = instance_request(context->settings)) {
        switch ((*host)->claim_instance(*request)) {
        case host::InstanceClaim::first:
            break;
        case host::InstanceClaim::handed_over:
            return 0;
        case host::InstanceClaim::running_elsewhere:
            std::fputs((context->settings.product_name +
                        " is already running on this website data; with no session bus it "
                        "cannot be asked to show its window\n")
                           .c_str(),
                       stderr);
            return 0;
        }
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
