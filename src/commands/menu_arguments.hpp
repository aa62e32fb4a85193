#pragma once

// The `menu` family's own argument readers, for bridge::read_arguments, and its answers that
// hand nodes to the page.

#include "bridge/arguments.hpp"
#include "bridge/protocol.hpp"
#include "bridge/services.hpp"
#include "commands/menu_model.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

namespace velta::commands::detail {

// The kinds each group of commands takes.
inline constexpr auto menu_kinds = std::to_array({MenuKind::menu, MenuKind::submenu});
inline constexpr auto text_kinds = std::to_array(
    {MenuKind::plain, MenuKind::check, MenuKind::icon, MenuKind::predefined, MenuKind::submenu});
inline constexpr auto enabled_kinds =
    std::to_array({MenuKind::plain, MenuKind::check, MenuKind::icon, MenuKind::submenu});
inline constexpr auto accelerator_kinds =
    std::to_array({MenuKind::plain, MenuKind::check, MenuKind::icon});
inline constexpr auto icon_kinds = std::to_array({MenuKind::icon, MenuKind::submenu});

// `kind`: a kind's wire name.
Result<MenuKind> kind_argument(const bridge::Invocation& call);

// `rid` and `kind`: the node `rid` holds as `kind`, after checking that `kind` is accepted.
struct NodeArgument {
    bridge::ShellServices& shell;
    std::span<const MenuKind> accepted;
    Result<NodePtr> operator()(const bridge::Invocation& call) const;
};

// `rid` alone: the node it holds, which must be of `kind`.
struct NodeOfKindArgument {
    bridge::ShellServices& shell;
    MenuKind kind;
    Result<NodePtr> operator()(const bridge::Invocation& call) const;
};

inline NodeArgument node_argument(bridge::ShellServices& shell,
                                  std::span<const MenuKind> accepted) {
    return {shell, accepted};
}

inline NodeArgument menu_argument(bridge::ShellServices& shell) {
    return {shell, menu_kinds};
}

inline NodeOfKindArgument node_of_kind(bridge::ShellServices& shell, MenuKind kind) {
    return {shell, kind};
}

// `options` of `new`: an object; absent or null is the empty object.
Result<nlohmann::json> options_argument(const bridge::Invocation& call);

// An entry named by `item` as `[rid, kind]` (`remove`).
struct ItemArgument {
    bridge::ShellServices& shell;
    Result<NodePtr> operator()(const bridge::Invocation& call) const;
};

struct PopupPosition {
    bool physical = false;
    double x = 0;
    double y = 0;
};

// `at` of `popup`: `{"Physical":{x,y}}` or `{"Logical":{x,y}}`; nullopt when absent.
Result<std::optional<PopupPosition>> position_argument(const bridge::Invocation& call);

// The window `label` names, or the caller's; main thread.
host::Window* target_window(bridge::ShellServices& shell, const std::string& caller,
                            const std::optional<std::string>& label);

// [resource id, id] of a menu, or [resource id, id, kind] of an entry, under a new id in the
// caller's table.
bridge::BridgeAnswer reference(bridge::ResourceTable& table, const NodePtr& node, bool with_kind);

} // namespace velta::commands::detail
