// Spell checking in the page's editable text: red underlines, and the engine's suggestions with
// "Ignore Spelling" and "Learn Spelling" in the context menu (which keeps them).

#include "host/gtk/gtk_internal.hpp"
#include "host/spelling_languages.hpp"

#include <cstdlib>
#include <vector>

namespace velta::host::gtk::detail {

void enable_spell_checking(WebKitWebContext* context) {
    const std::vector<std::string> languages =
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the shell never changes its own environment
        spelling_languages([](const char* name) { return std::getenv(name); });
    if (languages.empty()) {
        return;
    }
    std::vector<const char*> names;
    names.reserve(languages.size() + 1);
    for (const auto& language : languages) {
        names.push_back(language.c_str());
    }
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, names.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

} // namespace velta::host::gtk::detail
