/*
 * Holds the command families in one vector, in registration order, and looks them up by comparing
 * names one after another.
 */
#include "bridge/family.hpp"

#include <algorithm>

namespace velta::bridge {

Result<void> FamilyRegistry::add(std::unique_ptr<CommandFamily> family) {
    if (!family) {
        return fail("no family given");
    }
    const std::string_view name = family->name();
    if (name.empty() || name == "core" || name == "skiff") {
        return fail("the family name `" + std::string(name) + "` is reserved");
    }
    // The replacement takes the earlier family's place in the order.
    auto it = std::find_if(m_families.begin(), m_families.end(),
                           [&](const auto& existing) { return existing->name() == name; });
    // Assigning into the slot destroys the earlier family, so pointers that `find` gave out for
    // it, and the commands it owned, are invalid from here on.
    if (it != m_families.end()) {
        *it = std::move(family);
    } else {
        m_families.push_back(std::move(family));
    }
    return {};
}

CommandFamily* FamilyRegistry::find(std::string_view name) const {
    auto it = std::find_if(m_families.begin(), m_families.end(),
                           [&](const auto& family) { return family->name() == name; });
    // The pointer is borrowed: the registry keeps ownership, and null means that no family has
    // this name.
    return it == m_families.end() ? nullptr : it->get();
}

std::vector<std::string> FamilyRegistry::names() const {
    std::vector<std::string> out;
    out.reserve(m_families.size());
    for (const auto& family : m_families) {
        out.emplace_back(family->name());
    }
    return out;
}

} // namespace velta::bridge
