/*
 * Rebuilds a stored scope value as JSON by asking for each kind in turn and calling itself for the
 * items of lists and maps.
 */
#include "bridge/acl/acl_value.hpp"

namespace velta::bridge::acl {

nlohmann::json to_json(const AclValue& value) {
    if (const bool* flag = value.boolean()) {
        return *flag;
    }
    if (const AclValue::Number* number = value.number()) {
        return std::visit([](auto n) { return nlohmann::json(n); }, *number);
    }
    if (const std::string* text = value.string()) {
        return *text;
    }
    if (const AclValue::List* list = value.list()) {
        // An explicit array keeps an empty list as `[]`; a default-made JSON value would be null.
        nlohmann::json out = nlohmann::json::array();
        for (const AclValue& item : *list) {
            out.push_back(to_json(item));
        }
        return out;
    }
    if (const AclValue::Map* map = value.map()) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, item] : *map) {
            out[key] = to_json(item);
        }
        return out;
    }
    // Reached when no kind above matched, which leaves null.
    return nullptr;
}

} // namespace velta::bridge::acl
