#include "commands/vocabularies.hpp"

#include "commands/app_family.hpp"
#include "commands/event_family.hpp"
#include "commands/image_family.hpp"
#include "commands/menu_family.hpp"
#include "commands/opener_family.hpp"
#include "commands/path_family.hpp"
#include "commands/resources_family.hpp"
#include "commands/test_family.hpp"
#include "commands/window_family.hpp"
#include "config/build_values.hpp"

namespace velta::commands {

namespace {

// No family of this build carries the tray's commands; they are catalogued so that a grant
// naming them resolves, and a call is answered as for any command no family has.
bridge::acl::FamilyVocabulary tray_vocabulary() {
    return bridge::acl::granted_by_default(
        "core:tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
}

} // namespace

bridge::acl::Vocabularies family_vocabularies(bridge::acl::TestCommands test_commands) {
    bridge::acl::Vocabularies out{path_vocabulary(),      event_vocabulary(), window_vocabulary(),
                                  webview_vocabulary(),   app_vocabulary(),   image_vocabulary(),
                                  resources_vocabulary(), menu_vocabulary(),  tray_vocabulary(),
                                  opener_vocabulary()};
    if (test_commands == bridge::acl::TestCommands::included) {
        out.push_back(test_vocabulary());
    }
    return out;
}

bridge::acl::Vocabularies builtin_vocabularies() {
    return family_vocabularies(config::build::test_commands ? bridge::acl::TestCommands::included
                                                            : bridge::acl::TestCommands::excluded);
}

} // namespace velta::commands
