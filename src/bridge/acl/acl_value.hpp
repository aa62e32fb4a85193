#pragma once

// The value tree that scope entries are stored in. Six kinds, in this order: null, boolean,
// number, string, list, map (keys kept in key order). Families turn these values into their
// own entry types when a command first asks for a scope.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velta::bridge::acl {

class AclValue {
public:
    using Number = std::variant<std::int64_t, std::uint64_t, double>;
    using List = std::vector<AclValue>;
    using Map = std::map<std::string, AclValue, std::less<>>;

    AclValue() = default;
    AclValue(std::nullptr_t) {}
    AclValue(bool value) : m_value(value) {}
    AclValue(std::int64_t value) : m_value(Number(value)) {}
    AclValue(std::uint64_t value) : m_value(Number(value)) {}
    AclValue(double value) : m_value(Number(value)) {}
    AclValue(std::string value) : m_value(std::move(value)) {}
    AclValue(const char* value) : m_value(std::string(value)) {}
    AclValue(List value) : m_value(std::move(value)) {}
    AclValue(Map value) : m_value(std::move(value)) {}

    [[nodiscard]] bool is_null() const { return m_value.index() == 0; }
    [[nodiscard]] const bool* boolean() const { return std::get_if<bool>(&m_value); }
    [[nodiscard]] const Number* number() const { return std::get_if<Number>(&m_value); }
    [[nodiscard]] const std::string* string() const { return std::get_if<std::string>(&m_value); }
    [[nodiscard]] const List* list() const { return std::get_if<List>(&m_value); }
    [[nodiscard]] const Map* map() const { return std::get_if<Map>(&m_value); }

    friend bool operator==(const AclValue&, const AclValue&) = default;

private:
    std::variant<std::monostate, bool, Number, std::string, List, Map> m_value;
};

// The same tree as JSON, for families that decode their entries with JSON readers.
nlohmann::json to_json(const AclValue& value);

} // namespace velta::bridge::acl
