/*
 * Builds menu nodes from the JSON a page sends, either from an item description (`build_item`) or
 * from the options of one node whose kind is already known (`node_from_options`). A description is
 * read twice: `item_form` picks the form by shape alone, then `build_item` reads the members again
 * and makes the node, relying on what the first reading proved. Submenus recurse through
 * `build_entries`. The `Builder` carries the call, its resource table and the argument name for
 * failure texts, and gathers the channels of the items built, which are not recorded here.
 */
#include "commands/menu_items.hpp"

#include "bridge/channel.hpp"
#include "commands/image.hpp"
#include "commands/menu_accelerator.hpp"
#include "commands/menu_icons.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace velta::commands::detail {

namespace {

using bridge::ResourceId;
using Json = nlohmann::json;

constexpr std::string_view no_item_form_detail =
    "data did not match any of the item forms: an existing item [resource id, kind], a "
    "predefined item {item}, a check item {text, checked}, an icon item {text, icon}, a submenu "
    "{text, items} or a plain item {text}";

// `About` is not in this table because it comes as an object with its metadata; `predefined_role`
// handles it apart. The names are case-sensitive.
constexpr auto predefined_names = std::to_array<std::pair<std::string_view, host::MenuRole>>({
    {"Separator", host::MenuRole::separator},
    {"Copy", host::MenuRole::copy},
    {"Cut", host::MenuRole::cut},
    {"Paste", host::MenuRole::paste},
    {"SelectAll", host::MenuRole::select_all},
    {"Undo", host::MenuRole::undo},
    {"Redo", host::MenuRole::redo},
    {"Minimize", host::MenuRole::minimize},
    {"Maximize", host::MenuRole::maximize},
    {"Fullscreen", host::MenuRole::fullscreen},
    {"Hide", host::MenuRole::hide},
    {"HideOthers", host::MenuRole::hide_others},
    {"ShowAll", host::MenuRole::show_all},
    {"CloseWindow", host::MenuRole::close_window},
    {"Quit", host::MenuRole::quit},
    {"Services", host::MenuRole::services},
    {"BringAllToFront", host::MenuRole::bring_all_to_front},
});

// An optional member of type T: absent (or null) is fine, present of another type is a
// mismatch. The detail names the member.
template <typename T>
Result<std::optional<T>> member(const Json& object, std::string_view name) {
    auto it = object.find(name);
    // `find` gives `end()` on JSON that is no object, so every member of such a value reads as
    // absent. `{"enabled": null}` reads as absent as well, while `{"enabled": "yes"}` fails with a
    // text that names `enabled`.
    if (it == object.end() || it->is_null()) {
        return std::optional<T>();
    }
    auto value = bridge::decode_json_value<T>(*it);
    if (!value) {
        return fail("`" + std::string(name) + "`: " + value.error().message);
    }
    return std::optional<T>(std::move(*value));
}

Result<host::MenuRole> predefined_role(const Json& value) {
    if (value.is_string()) {
        for (const auto& [name, role] : predefined_names) {
            if (name == value.get_ref<const std::string&>()) {
                return role;
            }
        }
        return fail("unknown predefined item `" + value.get<std::string>() + "`");
    }
    // `About` must be the only member: `{"About": null}` is accepted, but a second member beside
    // it is refused. The metadata itself is not checked here, and the plain string `"About"` has
    // already failed above as an unknown name.
    if (value.is_object() && value.size() == 1 && value.contains("About")) {
        return host::MenuRole::about;
    }
    return fail(invalid_type(value, "a predefined item name or {\"About\": metadata}"));
}

Result<std::optional<host::AboutMetadata>> about_metadata(const Json& item, Builder& builder) {
    // A role given by name has no metadata.
    if (!item.is_object()) {
        return std::optional<host::AboutMetadata>();
    }
    // `at` relies on `predefined_role` having accepted the item first: the one object form it lets
    // through has this member.
    const Json& value = item.at("About");
    if (value.is_null()) {
        return std::optional<host::AboutMetadata>();
    }
    const auto frame = [&](const std::string& detail) {
        return fail(bridge::invalid_args_text(builder.argument, builder.call.command(),
                                              "`About`: " + detail));
    };
    if (!value.is_object()) {
        return frame(invalid_type(value, "About metadata or null"));
    }
    host::AboutMetadata about;
    // The table points into `about`, so it must be used up before `about` is moved into the
    // result.
    const std::array<std::pair<std::string_view, std::optional<std::string>*>, 9> texts = {{
        {"name", &about.name},
        {"version", &about.version},
        {"shortVersion", &about.short_version},
        {"comments", &about.comments},
        {"copyright", &about.copyright},
        {"license", &about.license},
        {"website", &about.website},
        {"websiteLabel", &about.website_label},
        {"credits", &about.credits},
    }};
    for (const auto& [name, field] : texts) {
        auto text = member<std::string>(value, name);
        if (!text) {
            return frame(text.error().message);
        }
        *field = std::move(*text);
    }
    auto authors = member<std::vector<std::string>>(value, "authors");
    if (!authors) {
        return frame(authors.error().message);
    }
    about.authors = std::move(*authors);
    if (auto icon = value.find("icon"); icon != value.end() && !icon->is_null()) {
        auto read = read_icon(*icon, builder.table, builder.argument, builder.call.command());
        if (!read) {
            // Passed on as it is, because `read_icon` has already put the argument and command
            // into its texts.
            return failure_of(read);
        }
        about.icon = std::move(*read);
    }
    return std::optional<host::AboutMetadata>(std::move(about));
}

// An id from the page is taken unchanged, even an empty one, and is not compared with other ids. A
// submenu without an id draws from the counter twice and carries the second value; with an id it
// draws once, and the other kinds then not at all.
NodePtr new_node(MenuKind kind, const std::optional<std::string>& id) {
    auto node = std::make_shared<MenuNode>(kind);
    if (kind == MenuKind::submenu) {
        // The native menu behind a submenu takes a number of the counter too.
        (void)host::next_menu_id();
    }
    node->id = id ? *id : host::next_menu_id();
    return node;
}

NodePtr predefined_node(host::MenuRole role, const std::optional<std::string>& text,
                        std::optional<host::AboutMetadata> about, const std::string& app_name) {
    auto node = std::make_shared<MenuNode>(MenuKind::predefined);
    // The page can't choose this id: an `id` beside `item` is not read.
    node->id = host::next_menu_id();
    node->role = role;
    // Only absent or null text takes the role's default; an empty text stays empty.
    node->text = host::strip_mnemonic(text ? *text : host::role_default_text(role, app_name));
    node->about = std::move(about);
    return node;
}

// Which members a form lists, besides its own: a menu only its id; a submenu its id, text and
// enabled flag; a plain, check or icon item a shortcut too, and, in an item description, a
// channel. Members a form does not list are not read, so their values do not matter.
enum class Listed { menu, submenu, item, described_item };

// The members every item form but the predefined one shares.
struct CommonMembers {
    // In each of these, nullopt stands for a member that is absent, null or not listed by the
    // form. The defaults are filled in later, when a node is built.
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<bool> enabled;
    std::optional<std::string> accelerator;
    std::optional<std::uint32_t> handler;
};

// Each list holds the members of the one before it and more, so the reading stops as soon as the
// form's list is done. `{"text": "A", "accelerator": 5}` therefore reads well as a submenu but
// fails as an item.
Result<CommonMembers> common_members(const Json& value, Listed listed) {
    CommonMembers out;
    auto id = member<std::string>(value, "id");
    if (!id) {
        return failure_of(id);
    }
    out.id = std::move(*id);
    if (listed == Listed::menu) {
        return out;
    }
    auto text = member<std::string>(value, "text");
    if (!text) {
        return failure_of(text);
    }
    out.text = std::move(*text);
    auto enabled = member<bool>(value, "enabled");
    if (!enabled) {
        return failure_of(enabled);
    }
    out.enabled = *enabled;
    if (listed == Listed::submenu) {
        return out;
    }
    auto accelerator = member<std::string>(value, "accelerator");
    if (!accelerator) {
        return failure_of(accelerator);
    }
    out.accelerator = std::move(*accelerator);
    if (listed == Listed::item) {
        return out;
    }
    // Absent and null mean no channel. A value that is not a string, or a string that does not
    // parse as a channel value, fails the whole reading.
    if (auto handler = value.find("handler"); handler != value.end() && !handler->is_null()) {
        std::optional<std::uint32_t> channel;
        if (handler->is_string()) {
            channel = bridge::parse_channel_value(handler->get_ref<const std::string&>());
        }
        if (!channel) {
            return fail("`handler`: expected a channel value");
        }
        out.handler = channel;
    }
    return out;
}

// The node must have its final id by now, since the channel is gathered under it. Missing text
// becomes empty and a missing `enabled` means enabled.
void apply_common(MenuNode& node, const CommonMembers& members, Builder& builder) {
    node.text = host::strip_mnemonic(members.text.value_or(""));
    node.enabled = members.enabled.value_or(true);
    if (members.accelerator) {
        node.accelerator = parse_accelerator(*members.accelerator);
    }
    if (members.handler) {
        // Gathered only: nothing is recorded yet, so a call that fails on a later item can still
        // drop it.
        builder.handlers.emplace_back(node.id, *members.handler);
    }
}

enum class Form { existing, predefined, check, icon, submenu, plain };

// Which item form `value` has, by its shape alone (nested items included); nullopt for none.
std::optional<Form> item_form(const Json& value) { // NOLINT(misc-no-recursion): JSON depth
    if (value.is_array()) {
        // Exactly two elements, an id and a known kind name. The table is not asked here, so an id
        // that names nothing still has this form and fails later in `find_node_of`.
        if (value.size() == 2 && bridge::decode_json_value<ResourceId>(value[0]) &&
            value[1].is_string() && kind_from_name(value[1].get_ref<const std::string&>())) {
            return Form::existing;
        }
        return std::nullopt;
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    if (auto item = value.find("item"); item != value.end()) {
        // An `item` that does not fit is no failure by itself; the other forms are still tried.
        // `{"item": "Foo", "text": "A"}` ends up as a plain item.
        if (predefined_role(*item) && member<std::string>(value, "text")) {
            return Form::predefined;
        }
    }
    // Each form reads only the members it lists: a stray member of another form is ignored.
    const auto has_text = [&](Listed listed) {
        // An empty string counts as text; null does not.
        auto common = common_members(value, listed);
        return common && common->text.has_value();
    };
    // The submenu list is the shortest with a text, so a value that fails it can fit none of the
    // forms left.
    if (!has_text(Listed::submenu)) {
        return std::nullopt;
    }
    // False when the shortcut or channel has the wrong type. Only a submenu can fit then, as it
    // reads neither: `{"text": "A", "accelerator": 5, "items": []}` is still one.
    const bool item_members = has_text(Listed::described_item);
    auto checked = member<bool>(value, "checked");
    // The forms are tried in order and the first fit wins: with both `checked` and `icon` the
    // value is a check item and its icon is not read. Presence is what counts, so `"checked":
    // false` fits as well.
    if (item_members && checked && checked->has_value()) {
        return Form::check;
    }
    auto icon = value.find("icon");
    const bool has_icon = icon != value.end() && !icon->is_null();
    const bool icon_fits = has_icon && icon_shape(*icon);
    if (item_members && icon_fits) {
        return Form::icon;
    }
    auto items = value.find("items");
    // Each nested description must have a form of its own, to any depth, and an empty list passes.
    // An icon may be missing, but one that is given must have an icon's shape.
    if (items != value.end() && items->is_array() && (!has_icon || icon_fits) &&
        std::ranges::all_of(*items, [](const Json& e) { return item_form(e).has_value(); })) {
        return Form::submenu;
    }
    if (item_members) {
        return Form::plain;
    }
    return std::nullopt;
}

// Builds the entries of a new menu or submenu.
Result<void> build_entries(const NodePtr& menu, const Json& items, // NOLINT(misc-no-recursion)
                           Builder& builder) {
    for (const auto& description : items) {
        auto child = build_item(description, builder);
        if (!child) {
            return failure_of(child);
        }
        // Tested before linking, because the child may be an existing node and not just one built
        // a moment ago.
        if (auto allowed = check_entry(*menu, **child); !allowed) {
            return allowed;
        }
        // Linking at the current count appends, which keeps the order of the descriptions.
        link(menu, *child, menu->entries.size());
    }
    return {};
}

} // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
    // For the number 5 where a list was needed: `invalid type: number, expected a sequence`.
    return std::string("invalid type: ") + value.type_name() + ", expected " +
           std::string(expected);
}

// A resource that is not a menu node gives null in the cast, and a node of another kind than the
// page claims gets the same failure text.
Result<NodePtr> find_node_of(bridge::ResourceTable& table, ResourceId id, MenuKind kind) {
    auto node = std::dynamic_pointer_cast<MenuNode>(table.get(id));
    if (!node || node->kind != kind) {
        return fail(invalid_resource_text(id));
    }
    return node;
}

Result<NodePtr> build_item(const Json& value, Builder& builder) { // NOLINT(misc-no-recursion)
    // The whole description, nested items included, is judged before a node is made or an id
    // drawn.
    const auto form = item_form(value);
    if (!form) {
        return fail(bridge::invalid_args_text(builder.argument, builder.call.command(),
                                              no_item_form_detail));
    }
    if (*form == Form::existing) {
        // The unchecked dereferences here and below rest on `item_form`: it returned this form
        // only after the same readings had succeeded. A change to its tests must keep that true.
        const auto kind = *kind_from_name(value[1].get_ref<const std::string&>());
        // A menu can't be an entry of another menu; only a submenu can.
        if (kind == MenuKind::menu) {
            return fail(std::string(unexpected_kind_text));
        }
        return find_node_of(builder.table, *bridge::decode_json_value<ResourceId>(value[0]), kind);
    }
    if (*form == Form::predefined) {
        const Json& item = value.at("item");
        auto about = about_metadata(item, builder);
        if (!about) {
            return failure_of(about);
        }
        return predefined_node(*predefined_role(item), *member<std::string>(value, "text"),
                               std::move(*about), builder.app_name);
    }
    // The list must be the one `item_form` used for the form. A submenu read with the longer list
    // could hold an error where the dereference expects members.
    const CommonMembers common =
        *common_members(value, *form == Form::submenu ? Listed::submenu : Listed::described_item);
    switch (*form) {
    case Form::check: {
        auto node = new_node(MenuKind::check, common.id);
        node->checked = value.at("checked").get<bool>();
        apply_common(*node, common, builder);
        return node;
    }
    case Form::icon: {
        // Read before the node is made, so a refused icon draws no id from the counter.
        auto icon =
            read_icon(value.at("icon"), builder.table, builder.argument, builder.call.command());
        if (!icon) {
            return failure_of(icon);
        }
        auto node = new_node(MenuKind::icon, common.id);
        node->icon = std::move(*icon);
        apply_common(*node, common, builder);
        return node;
    }
    case Form::submenu: {
        // Made before its entries, which are linked to it as they are built, so a submenu draws
        // its ids ahead of its children.
        auto node = new_node(MenuKind::submenu, common.id);
        // Set here and not by `apply_common`, as a submenu has neither shortcut nor channel.
        node->text = host::strip_mnemonic(common.text.value_or(""));
        node->enabled = common.enabled.value_or(true);
        if (auto icon = value.find("icon"); icon != value.end() && !icon->is_null()) {
            auto read = read_icon(*icon, builder.table, builder.argument, builder.call.command());
            if (!read) {
                return failure_of(read);
            }
            node->icon = std::move(*read);
        }
        if (auto built = build_entries(node, value.at("items"), builder); !built) {
            return failure_of(built);
        }
        return node;
    }
    // Only the plain form gets here; existing and predefined items have returned above.
    default: {
        auto node = new_node(MenuKind::plain, common.id);
        apply_common(*node, common, builder);
        return node;
    }
    }
}

Result<std::vector<NodePtr>> items_argument(Builder& builder) {
    auto items = bridge::required_argument<Json>(builder.call, "items");
    if (!items) {
        return failure_of(items);
    }
    if (!items->is_array()) {
        return fail(bridge::invalid_args_text("items", builder.call.command(),
                                              invalid_type(*items, "a sequence")));
    }
    std::vector<NodePtr> nodes;
    // The first failing description ends the call's reading, and the nodes built before it are not
    // handed back. An empty list gives an empty vector.
    for (const auto& description : *items) {
        auto node = build_item(description, builder);
        if (!node) {
            return failure_of(node);
        }
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

Result<NodePtr> node_from_options(MenuKind kind, const Json& options, Builder& builder) {
    // Frames failures of the options themselves. Those from `build_entries` and `about_metadata`
    // go back unframed.
    const auto frame = [&](const std::string& detail) {
        return fail(bridge::invalid_args_text("options", builder.call.command(), detail));
    };
    // `new` reads the options its kind lists; the item's channel is the call's `handler`.
    Listed listed = Listed::item;
    if (kind == MenuKind::menu) {
        listed = Listed::menu;
    } else if (kind == MenuKind::submenu) {
        listed = Listed::submenu;
    }
    // A predefined item skips the common members; its branch below reads `text` itself.
    auto common = kind == MenuKind::predefined ? Result<CommonMembers>(CommonMembers{})
                                               : common_members(options, listed);
    if (!common) {
        return frame(common.error().message);
    }
    auto checked = kind == MenuKind::check ? member<bool>(options, "checked")
                                           : Result<std::optional<bool>>(std::nullopt);
    if (!checked) {
        return frame(checked.error().message);
    }
    switch (kind) {
    case MenuKind::menu:
    case MenuKind::submenu: {
        // For a menu only the id was read, so its text is always empty and it is always enabled.
        auto node = new_node(kind, common->id);
        node->text = host::strip_mnemonic(common->text.value_or(""));
        node->enabled = common->enabled.value_or(true);
        if (auto items = options.find("items"); items != options.end() && !items->is_null()) {
            // Stricter than an item description, where `items` of another type merely rules out
            // the submenu form: here the kind is given, so it is a failure.
            if (!items->is_array()) {
                return frame("`items`: " + invalid_type(*items, "a sequence"));
            }
            if (auto built = build_entries(node, *items, builder); !built) {
                return failure_of(built);
            }
        }
        // A menu's `icon` is not read at all.
        if (auto icon = options.find("icon");
            kind == MenuKind::submenu && icon != options.end() && !icon->is_null()) {
            auto read = read_icon(*icon, builder.table, "options", builder.call.command());
            if (!read) {
                return failure_of(read);
            }
            node->icon = std::move(*read);
        }
        return node;
    }
    case MenuKind::predefined: {
        auto item = options.find("item");
        if (item == options.end() || item->is_null()) {
            return frame("a predefined item needs `item`");
        }
        // The kind is known here, so the page gets the reason a role was refused, where
        // `item_form` would just try another form.
        auto role = predefined_role(*item);
        if (!role) {
            return frame("`item`: " + role.error().message);
        }
        auto text = member<std::string>(options, "text");
        if (!text) {
            return frame(text.error().message);
        }
        auto about = about_metadata(*item, builder);
        if (!about) {
            return failure_of(about);
        }
        return predefined_node(*role, *text, std::move(*about), builder.app_name);
    }
    case MenuKind::icon: {
        // The dereference needs `User` to stay in the table of native names. It is the icon of an
        // item whose options name none.
        host::MenuIcon icon = *native_icon("User");
        if (auto value = options.find("icon"); value != options.end() && !value->is_null()) {
            auto read = read_icon(*value, builder.table, "options", builder.call.command());
            if (!read) {
                return failure_of(read);
            }
            icon = std::move(*read);
        }
        auto node = new_node(MenuKind::icon, common->id);
        node->icon = std::move(icon);
        apply_common(*node, *common, builder);
        return node;
    }
    case MenuKind::check:
    case MenuKind::plain:
        break;
    }
    auto node = new_node(kind, common->id);
    // A check item without `checked` starts unchecked, whereas in an item description the member
    // is what makes it a check item.
    node->checked = kind == MenuKind::check && checked->value_or(false);
    apply_common(*node, *common, builder);
    return node;
}
} // namespace velta::commands::detail
