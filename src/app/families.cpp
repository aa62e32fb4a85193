/*
 * Lists the families by name with the factories that make them. No family is constructed here; the
 * factories run when they are later called with the shell's services.
 */
#include "app/families.hpp"

#include "bridge/channel.hpp"
#include "commands/app_family.hpp"
#include "commands/event_family.hpp"
#include "commands/image_family.hpp"
#include "commands/menu_family.hpp"
#include "commands/path_family.hpp"
#include "commands/resources_family.hpp"
#include "commands/test_family.hpp"
#include "commands/window_family.hpp"
#include "config/build_values.hpp"

namespace velta::app {

FamilyList builtin_families() {
    // The factories for the channel and test families take no services, so small lambdas drop the
    // argument to fit FamilyFactory.
    FamilyList families{
        {"path", commands::make_path_family},
        {"event", commands::make_event_family},
        {"window", commands::make_window_family},
        {"webview", commands::make_webview_family},
        {"app", commands::make_app_family},
        {"resources", commands::make_resources_family},
        {"image", commands::make_image_family},
        {"menu", commands::make_menu_family},
        {std::string(bridge::channel_family_name),
         [](bridge::ShellServices&) { return bridge::make_channel_family(); }},
    };
    // An ordinary condition, so make_test_family has to compile in every build. The entry is
    // appended, which puts it after all the others.
    if (config::build::test_commands) {
        // Test and benchmark builds only.
        families.push_back(
            {"test", [](bridge::ShellServices&) { return commands::make_test_family(); }});
    }
    return families;
}

} // namespace velta::app
