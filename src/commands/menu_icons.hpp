#pragma once

// Icons of menu items: the native image names (drawn as icon-theme names) and image values,
// read from a page's JSON.

#include "bridge/resources.hpp"
#include "host/menu.hpp"
#include "support/error.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velta::commands::detail {

// The icon drawn for a native image name; nullopt for any other text.
std::optional<host::MenuIcon> native_icon(std::string_view name);

// Whether `value` has the shape of an icon: any string (a native name, or a path the image
// value refuses), an array of numbers, a number, or an object with the pixel members.
bool icon_shape(const nlohmann::json& value);

// The icon `value` names, or the failure; `argument` names the argument for the frame.
Result<host::MenuIcon> read_icon(const nlohmann::json& value, bridge::ResourceTable& table,
                                 std::string_view argument, std::string_view command);

} // namespace velta::commands::detail
