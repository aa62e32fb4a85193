// The spell checker's languages from the locale settings in the environment.

#include "host/spelling_languages.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace velta::host {
namespace {

struct Case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> languages;
};

class SpellingLanguages : public ::testing::TestWithParam<Case> {};

TEST_P(SpellingLanguages, ComeFromTheLocaleSettings) {
    const auto& environment = GetParam().environment;
    // Answers as getenv does: null for a variable that is not set, an empty string for one set to
    // nothing. The empty LC_ALL case depends on that difference.
    const auto lookup = [&environment](const char* name) -> const char* {
        const auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(spelling_languages(lookup), GetParam().languages);
}

// The LANGUAGE list comes first, then the first non-empty one of LC_ALL, LC_MESSAGES and LANG. For
// "pt_BR:pt::en_US" with LANG "en_US.UTF-8", the empty element is skipped and the second en_US is
// dropped, which leaves three languages.
INSTANTIATE_TEST_SUITE_P(
    Environments, SpellingLanguages,
    ::testing::Values(
        Case{"nothing_set", {}, {}},
        Case{"lang_with_codeset", {{"LANG", "en_US.UTF-8"}}, {"en_US"}},
        Case{"modifier_dropped", {{"LANG", "de_DE.ISO-8859-15@euro"}}, {"de_DE"}},
        Case{"c_and_posix_name_no_language", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "POSIX:C"}}, {}},
        Case{"lc_all_before_lc_messages_before_lang",
             {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}},
             {"fr_FR"}},
        Case{"lc_messages_before_lang",
             {{"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}},
             {"de_DE"}},
        Case{"empty_lc_all_is_not_set", {{"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}}, {"en_GB"}},
        Case{"language_list_first_without_repeats",
             {{"LANGUAGE", "pt_BR:pt::en_US"}, {"LANG", "en_US.UTF-8"}},
             {"pt_BR", "pt", "en_US"}},
        Case{"what_names_no_language_is_skipped",
             {{"LANGUAGE", "../../etc:en_US"}, {"LANG", "x y"}},
             {"en_US"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
} // namespace velta::host
