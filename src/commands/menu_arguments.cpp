/*
 * Reads and checks the arguments of menu commands before a command acts on them, and forms the
 * references that hand menu nodes back to the page. A node argument goes through three steps:
 * decode the id and kind, check that the kind suits the command, then look the node up in the
 * calling web view's own table. Failures come back as results, many wrapped in a frame that names
 * the argument and command, so a command can return them unchanged.
 */
#include "commands/menu_arguments.hpp"

#include "commands/menu_items.hpp"

#include <algorithm>
#include <utility>

namespace velta::commands::detail {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;
using bridge::ResourceId;
using Json = nlohmann::json;

bridge::ResourceTable& table_of(bridge::ShellServices& shell, const Invocation& call) {
    return shell.resources().webview(call.webview_label());
}

} // namespace

Result<MenuKind> kind_argument(const Invocation& call) {
    auto name = bridge::required_argument<std::string>(call, "kind");
    if (!name) {
        return failure_of(name);
    }
    auto kind = kind_from_name(*name);
    if (!kind) {
        return fail(bridge::invalid_args_text(
            "kind", call.command(),
            "unknown variant `" + *name +
                "`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, "
                "`Icon`"));
    }
    return *kind;
}

Result<NodePtr> NodeArgument::operator()(const Invocation& call) const {
    // Both arguments are decoded and the kind is checked against `accepted` before the table is
    // consulted, so an unsuitable kind gets the kind error whether or not the id exists.
    auto args = bridge::read_arguments(call, bridge::arg<ResourceId>("rid"), kind_argument);
    if (!args) {
        return failure_of(args);
    }
    const auto [id, kind] = *args;
    if (std::ranges::find(accepted, kind) == accepted.end()) {
        return fail(std::string(unexpected_kind_text));
    }
    return find_node_of(table_of(shell, call), id, kind);
}

// The command itself fixes the kind, so the page sends no `kind`; the lookup is still given it.
Result<NodePtr> NodeOfKindArgument::operator()(const Invocation& call) const {
    auto id = bridge::required_argument<ResourceId>(call, "rid");
    if (!id) {
        return failure_of(id);
    }
    return find_node_of(table_of(shell, call), *id, kind);
}

Result<Json> options_argument(const Invocation& call) {
    auto options = bridge::optional_argument<Json>(call, "options");
    if (!options) {
        return failure_of(options);
    }
    Json value = options->value_or(Json::object());
    if (!value.is_object()) {
        return fail(
            bridge::invalid_args_text("options", call.command(), invalid_type(value, "a map")));
    }
    return value;
}

Result<NodePtr> ItemArgument::operator()(const Invocation& call) const {
    auto item = bridge::required_argument<Json>(call, "item");
    if (!item) {
        return failure_of(item);
    }
    // The order of these tests matters: the elements may be indexed only once the value is known
    // to be an array of two, and `get_ref` throws unless the second is a string.
    if (!item->is_array() || item->size() != 2 ||
        !bridge::decode_json_value<ResourceId>((*item)[0]) || !(*item)[1].is_string() ||
        !kind_from_name((*item)[1].get_ref<const std::string&>())) {
        return fail(bridge::invalid_args_text("item", call.command(),
                                              "expected an item reference [resource id, kind]"));
    }
    // The repeated decoding can be dereferenced without a test because the condition above has
    // already returned for values that do not decode.
    const auto kind = *kind_from_name((*item)[1].get_ref<const std::string&>());
    // A `Menu` is a known kind but is not accepted as an entry, so it is refused before the
    // lookup.
    if (kind == MenuKind::menu) {
        return fail(std::string(unexpected_kind_text));
    }
    return find_node_of(table_of(shell, call), *bridge::decode_json_value<ResourceId>((*item)[0]),
                        kind);
}

Result<std::optional<PopupPosition>> position_argument(const Invocation& call) {
    auto at = bridge::optional_argument<Json>(call, "at");
    if (!at) {
        return failure_of(at);
    }
    // The outer result says whether decoding worked, the inner optional whether a value was given.
    // No value is a success with no position, not a failure.
    if (!*at) {
        return std::optional<PopupPosition>();
    }
    const Json& value = **at;
    const auto frame = [&](std::string_view detail) {
        return fail(bridge::invalid_args_text("at", call.command(), detail));
    };
    // The size test is what makes the key unique: an object with both `Physical` and `Logical` has
    // two members and is refused.
    if (!value.is_object() || value.size() != 1 ||
        !(value.contains("Physical") || value.contains("Logical"))) {
        return frame("expected an object with exactly one key, `Physical` or `Logical`");
    }
    const bool physical = value.contains("Physical");
    const Json& point = physical ? value.at("Physical") : value.at("Logical");
    if (!point.is_object() || !point.contains("x") || !point.contains("y")) {
        return frame("expected a position with `x` and `y`");
    }
    PopupPosition out{.physical = physical};
    // The pointers let one loop fill both fields. `{"Physical":{"x":10,"y":20}}` gives `physical`
    // true, `x` 10 and `y` 20. Physical coordinates are read as 32-bit integers and logical ones
    // as doubles; storing both as `double` loses nothing, since it represents every 32-bit integer
    // exactly.
    for (auto [name, field] : {std::pair{"x", &out.x}, std::pair{"y", &out.y}}) {
        if (physical) {
            auto n = bridge::decode_json_value<std::int32_t>(point.at(name));
            if (!n) {
                return frame("`" + std::string(name) + "`: " + n.error().message);
            }
            *field = *n;
        } else {
            auto n = bridge::decode_json_value<double>(point.at(name));
            if (!n) {
                return frame("`" + std::string(name) + "`: " + n.error().message);
            }
            *field = *n;
        }
    }
    return std::optional(out);
}

host::Window* target_window(bridge::ShellServices& shell, const std::string& caller,
                            const std::optional<std::string>& label) {
    // An empty label counts as no label, so both fall back to the window that holds the calling
    // web view. The result is null when that gives no label either, so callers must test it.
    const auto target = label && !label->empty() ? label : shell.window_of_webview(caller);
    return target ? shell.windows().find(*target) : nullptr;
}

BridgeAnswer reference(bridge::ResourceTable& table, const NodePtr& node, bool with_kind) {
    auto id = table.try_add(node);
    if (!id) {
        return failure_of(id);
    }
    // With the kind, a submenu whose id is "file", stored under resource id 7, is answered as
    // `[7,"file","Submenu"]`; without it the answer is `[7,"file"]`. The first id names the table
    // entry, the second the node itself.
    Json out = Json::array({*id, node->id});
    if (with_kind) {
        out.push_back(menu_kind_name(node->kind));
    }
    return BridgeAnswer::json(out);
}

} // namespace velta::commands::detail
