#pragma once

// Building menu nodes from a page's JSON descriptions: the item forms (an item held, a
// predefined item, a check, icon, submenu or plain item), their common members, predefined
// roles and about metadata, and the `options` of a new node.

#include "bridge/command.hpp"
#include "bridge/resources.hpp"
#include "commands/menu_model.hpp"
#include "support/error.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velta::commands::detail {

// What building items needs: where references are looked up, the call (for the argument
// frame and the channels), the application name, and the channels to record once the whole
// command has succeeded.
struct Builder {
    bridge::ResourceTable& table;
    const bridge::Invocation& call;
    std::string_view argument;
    std::string app_name;
    std::vector<std::pair<std::string, std::uint32_t>> handlers;
};

// "invalid type: <type of value>, expected <expected>"
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Looks `id` up in `table` as a node of `kind`.
Result<NodePtr> find_node_of(bridge::ResourceTable& table, bridge::ResourceId id, MenuKind kind);

// The item `value` describes: a new node, or the node an `[rid, kind]` reference holds.
Result<NodePtr> build_item(const nlohmann::json& value, Builder& builder);

// The `items` argument built into nodes (not linked anywhere yet).
Result<std::vector<NodePtr>> items_argument(Builder& builder);

// A new node of `kind` from the `options` object of `new`.
Result<NodePtr> node_from_options(MenuKind kind, const nlohmann::json& options, Builder& builder);

} // namespace velta::commands::detail
