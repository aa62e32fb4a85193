#pragma once

// The languages the web view checks spelling in: the user's, as the locale settings in the
// environment name them. Read from the environment rather than from the C library's locale, which
// is "C" whenever the named locale is not generated on the machine although a dictionary for its
// language may well be installed.

#include <functional>
#include <string>
#include <vector>

namespace velta::host {

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// LANGUAGE's list (the user's order of preference) and then the first of LC_ALL, LC_MESSAGES and
// LANG that is set, each as language and territory ("en_US" from "en_US.UTF-8@euro"), without
// repeats, "C" or "POSIX". Empty when none names a language.
std::vector<std::string> spelling_languages(const EnvironmentLookup& lookup);

} // namespace velta::host
