/*
 * Builds an ordered list of distinct language names from the locale variables. spelling_languages
 * picks the candidates and passes each through language_of, whose empty result means "skip this
 * one".
 */
#include "host/spelling_languages.hpp"

#include <algorithm>
#include <string_view>

namespace velta::host {

namespace {

// "en_US.UTF-8@euro" -> "en_US"; empty for the C locale and for what names no language.
std::string language_of(std::string_view locale) {
    // Without a "." or "@" the search gives npos, and substr then keeps the whole name.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    // Digits are refused too, so "es_419" yields nothing.
    const bool plain = std::all_of(locale.begin(), locale.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    });
    return plain ? std::string(locale) : std::string();
}

} // namespace

std::vector<std::string> spelling_languages(const EnvironmentLookup& lookup) {
    std::vector<std::string> languages;
    const auto add = [&languages](std::string_view locale) {
        std::string language = language_of(locale);
        if (!language.empty() &&
            std::find(languages.begin(), languages.end(), language) == languages.end()) {
            languages.push_back(std::move(language));
        }
    };
    if (const char* list = lookup("LANGUAGE"); list != nullptr) {
        std::string_view rest(list);
        // "de_DE::en" gives "de_DE", an empty piece that add drops, and "en"; npos at the last
        // piece ends the loop.
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty value counts as unset. The first set one ends the search even if it names no
        // language: with LC_ALL=C, LANG is not read.
        if (const char* value = lookup(name); value != nullptr && *value != '\0') {
            add(value);
            break;
        }
    }
    return languages;
}

} // namespace velta::host
