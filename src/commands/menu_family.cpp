#include "commands/menu_family.hpp"

#include "commands/image.hpp"
#include "commands/menu_accelerator.hpp"
#include "support/json.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <span>
#include <unordered_map>
#include <utility>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;
using bridge::ResourceId;
using bridge::RunMode;
using Json = nlohmann::json;
using NodePtr = std::shared_ptr<MenuNode>;

constexpr std::string_view unexpected_kind_text = "unexpected menu item kind";
constexpr std::string_view not_a_child_text =
    "menu error: This menu item is not a child of this `Menu` or `Submenu`";
constexpr std::string_view no_item_form_detail =
    "data did not match any of the item forms: an existing item [resource id, kind], a "
    "predefined item {item}, a check item {text, checked}, an icon item {text, icon}, a submenu "
    "{text, items} or a plain item {text}";
constexpr std::string_view no_icon_form_detail =
    "data did not match any of the icon forms: a native image name or an image value";
constexpr std::string_view window_not_found_text = "window not found";
constexpr std::string_view no_reply_text = "failed to receive message";

constexpr auto kind_names = std::to_array<std::pair<MenuKind, std::string_view>>({
    {MenuKind::menu, "Menu"},
    {MenuKind::plain, "MenuItem"},
    {MenuKind::predefined, "Predefined"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
});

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

constexpr auto menu_kinds = std::to_array({MenuKind::menu, MenuKind::submenu});
constexpr auto text_kinds = std::to_array(
    {MenuKind::plain, MenuKind::check, MenuKind::icon, MenuKind::predefined, MenuKind::submenu});
constexpr auto enabled_kinds =
    std::to_array({MenuKind::plain, MenuKind::check, MenuKind::icon, MenuKind::submenu});
constexpr auto accelerator_kinds =
    std::to_array({MenuKind::plain, MenuKind::check, MenuKind::icon});
constexpr auto icon_kinds = std::to_array({MenuKind::icon, MenuKind::submenu});

bool is_menu_kind(MenuKind kind) {
    return kind == MenuKind::menu || kind == MenuKind::submenu;
}

std::optional<MenuKind> kind_from_name(std::string_view name) {
    for (const auto& [kind, text] : kind_names) {
        if (text == name) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return std::string("invalid type: ") + value.type_name() + ", expected " +
           std::string(expected);
}

// ---- Nesting -------------------------------------------------------------------------------

// Levels of menus from `node` down (a menu with a submenu in it has 2; an item has 0).
std::size_t height(const MenuNode& node, // NOLINT(misc-no-recursion): bounded by the limit
                   std::unordered_map<const MenuNode*, std::size_t>& seen) {
    if (!is_menu_kind(node.kind)) {
        return 0;
    }
    if (auto it = seen.find(&node); it != seen.end()) {
        return it->second;
    }
    std::size_t below = 0;
    for (const auto& entry : node.entries) {
        below = std::max(below, height(*entry, seen));
    }
    seen[&node] = below + 1;
    return below + 1;
}

// Levels of menus from `node` up (a top menu has 1).
std::size_t depth(const MenuNode& node, // NOLINT(misc-no-recursion): bounded by the limit
                  std::unordered_map<const MenuNode*, std::size_t>& seen) {
    if (auto it = seen.find(&node); it != seen.end()) {
        return it->second;
    }
    std::size_t above = 0;
    for (const auto& parent : node.parents) {
        if (auto held = parent.lock()) {
            above = std::max(above, depth(*held, seen));
        }
    }
    seen[&node] = above + 1;
    return above + 1;
}

// Whether `target` is `node` or lies anywhere under it.
bool contains(const MenuNode& node, const MenuNode& target) {
    std::vector<const MenuNode*> stack{&node};
    std::unordered_map<const MenuNode*, bool> visited;
    while (!stack.empty()) {
        const MenuNode* next = stack.back();
        stack.pop_back();
        if (next == &target) {
            return true;
        }
        if (visited.emplace(next, true).second) {
            for (const auto& entry : next->entries) {
                stack.push_back(entry.get());
            }
        }
    }
    return false;
}

// Whether `child` may become an entry of `menu`: no menu inside itself, no nesting past the
// limit (the model is drawn and searched recursively).
Result<void> check_entry(const MenuNode& menu, const MenuNode& child) {
    if (child.kind == MenuKind::menu) {
        return fail(std::string(unexpected_kind_text));
    }
    if (contains(child, menu)) {
        return fail("menu error: a submenu cannot be an entry of itself");
    }
    std::unordered_map<const MenuNode*, std::size_t> below;
    std::unordered_map<const MenuNode*, std::size_t> above;
    if (height(child, below) + depth(menu, above) > menu_nesting_limit) {
        return fail("menu error: submenus may nest at most " + std::to_string(menu_nesting_limit) +
                    " levels deep");
    }
    return {};
}

void link(const NodePtr& menu, const NodePtr& child, std::size_t at) {
    menu->entries.insert(menu->entries.begin() + static_cast<std::ptrdiff_t>(at), child);
    child->parents.push_back(menu);
}

void unlink(const NodePtr& menu, std::size_t at) {
    NodePtr child = menu->entries[at];
    menu->entries.erase(menu->entries.begin() + static_cast<std::ptrdiff_t>(at));
    auto it = std::ranges::find_if(child->parents,
                                   [&](const auto& parent) { return parent.lock() == menu; });
    if (it != child->parents.end()) {
        child->parents.erase(it);
    }
}

// The first node with `id` under `root`, in menu order (each entry, then its entries).
NodePtr find_node(const NodePtr& root, std::string_view id) {
    std::vector<NodePtr> stack(root->entries.rbegin(), root->entries.rend());
    while (!stack.empty()) {
        NodePtr next = std::move(stack.back());
        stack.pop_back();
        if (next->id == id) {
            return next;
        }
        stack.insert(stack.end(), next->entries.rbegin(), next->entries.rend());
    }
    return nullptr;
}

// ---- Model for the host ----------------------------------------------------------------------

host::MenuEntry entry_model(const MenuNode& node) { // NOLINT(misc-no-recursion): nesting limit
    host::MenuEntry entry;
    switch (node.kind) {
    case MenuKind::menu:
    case MenuKind::submenu:
        entry.kind = host::MenuEntry::Kind::submenu;
        break;
    case MenuKind::plain:
        entry.kind = host::MenuEntry::Kind::plain;
        break;
    case MenuKind::check:
        entry.kind = host::MenuEntry::Kind::check;
        break;
    case MenuKind::icon:
        entry.kind = host::MenuEntry::Kind::icon;
        break;
    case MenuKind::predefined:
        entry.kind = host::MenuEntry::Kind::predefined;
        break;
    }
    entry.id = node.id;
    entry.text = node.text;
    entry.enabled = node.enabled;
    entry.checked = node.checked;
    entry.accelerator = node.accelerator;
    entry.icon = node.icon;
    entry.role = node.role;
    entry.about = node.about;
    for (const auto& child : node.entries) {
        entry.entries.push_back(entry_model(*child));
    }
    return entry;
}

NodePtr node_from_entry(const host::MenuEntry& entry) { // NOLINT(misc-no-recursion)
    MenuKind kind = MenuKind::predefined;
    switch (entry.kind) {
    case host::MenuEntry::Kind::submenu:
        kind = MenuKind::submenu;
        break;
    case host::MenuEntry::Kind::plain:
        kind = MenuKind::plain;
        break;
    case host::MenuEntry::Kind::check:
        kind = MenuKind::check;
        break;
    case host::MenuEntry::Kind::icon:
        kind = MenuKind::icon;
        break;
    case host::MenuEntry::Kind::predefined:
        break;
    }
    auto node = std::make_shared<MenuNode>(kind);
    node->id = entry.id;
    node->text = entry.text;
    node->enabled = entry.enabled;
    node->checked = entry.checked;
    node->accelerator = entry.accelerator;
    node->icon = entry.icon;
    node->role = entry.role;
    node->about = entry.about;
    for (const auto& child : entry.entries) {
        link(node, node_from_entry(child), node->entries.size());
    }
    return node;
}

// ---- Icons ---------------------------------------------------------------------------------

// Native image names and the icon-theme names drawn for them here.
constexpr auto native_icons = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"Add", "list-add"},
    {"Advanced", "preferences-other"},
    {"Bluetooth", "bluetooth"},
    {"Bookmarks", "user-bookmarks"},
    {"Caution", "dialog-warning"},
    {"ColorPanel", "preferences-desktop-theme"},
    {"ColumnView", "view-column"},
    {"Computer", "computer"},
    {"EnterFullScreen", "view-fullscreen"},
    {"Everyone", "system-users"},
    {"ExitFullScreen", "view-restore"},
    {"FlowView", "view-paged"},
    {"Folder", "folder"},
    {"FolderBurnable", "media-optical"},
    {"FolderSmart", "folder-saved-search"},
    {"FollowLinkFreestanding", "go-jump"},
    {"FontPanel", "preferences-desktop-font"},
    {"GoLeft", "go-previous"},
    {"GoRight", "go-next"},
    {"Home", "go-home"},
    {"IChatTheater", "video-display"},
    {"IconView", "view-grid"},
    {"Info", "dialog-information"},
    {"InvalidDataFreestanding", "dialog-error"},
    {"LeftFacingTriangle", "pan-start"},
    {"ListView", "view-list"},
    {"LockLocked", "changes-prevent"},
    {"LockUnlocked", "changes-allow"},
    {"MenuMixedState", "checkbox-mixed"},
    {"MenuOnState", "object-select"},
    {"MobileMe", "folder-remote"},
    {"MultipleDocuments", "edit-copy"},
    {"Network", "network-workgroup"},
    {"Path", "folder-open"},
    {"PreferencesGeneral", "preferences-system"},
    {"QuickLook", "edit-find"},
    {"RefreshFreestanding", "view-refresh"},
    {"Refresh", "view-refresh"},
    {"Remove", "list-remove"},
    {"RevealFreestanding", "system-search"},
    {"RightFacingTriangle", "pan-end"},
    {"Share", "emblem-shared"},
    {"Slideshow", "media-playback-start"},
    {"SmartBadge", "emblem-system"},
    {"StatusAvailable", "user-available"},
    {"StatusNone", "user-offline"},
    {"StatusPartiallyAvailable", "user-away"},
    {"StatusUnavailable", "user-busy"},
    {"StopProgressFreestanding", "process-stop"},
    {"StopProgress", "process-stop"},
    {"TrashEmpty", "user-trash"},
    {"TrashFull", "user-trash-full"},
    {"User", "avatar-default"},
    {"UserAccounts", "system-users"},
    {"UserGroup", "system-users"},
    {"UserGuest", "avatar-default"},
});

std::optional<host::MenuIcon> native_icon(std::string_view name) {
    for (const auto& [native, theme] : native_icons) {
        if (native == name) {
            return host::MenuIcon{.theme_name = std::string(theme)};
        }
    }
    return std::nullopt;
}

// Whether `value` has the shape of an icon: any string (a native name, or a path the image
// value refuses), an array of numbers, a number, or an object with the pixel members.
bool icon_shape(const Json& value) {
    if (value.is_string() || value.is_number()) {
        return true;
    }
    if (value.is_array()) {
        return std::ranges::all_of(value, [](const Json& e) { return e.is_number(); });
    }
    if (value.is_object()) {
        auto rgba = value.find("rgba");
        auto width = value.find("width");
        auto height = value.find("height");
        return rgba != value.end() && width != value.end() && height != value.end() &&
               decode_byte_array(*rgba) &&
               bridge::decode_json_value<std::uint32_t>(*width).has_value() &&
               bridge::decode_json_value<std::uint32_t>(*height).has_value();
    }
    return false;
}

// An image as an icon: its bytes must be exactly its pixels.
Result<host::MenuIcon> image_icon(const Image& image) {
    if (image.width() == 0 || image.height() == 0) {
        return fail("image error: an icon needs a width and a height of at least 1");
    }
    const std::uint64_t needed = std::uint64_t{image.width()} * std::uint64_t{image.height()} * 4U;
    if (image.rgba().size() != needed) {
        return fail("image error: the RGBA data holds " + std::to_string(image.rgba().size()) +
                    " bytes where " + std::to_string(image.width()) + " x " +
                    std::to_string(image.height()) + " pixels need " + std::to_string(needed));
    }
    return host::MenuIcon{.width = image.width(), .height = image.height(), .rgba = image.rgba()};
}

// The icon `value` names, or the failure; `argument` names the argument for the frame.
Result<host::MenuIcon> read_icon(const Json& value, bridge::ResourceTable& table,
                                 std::string_view argument, std::string_view command) {
    if (value.is_string()) {
        if (auto native = native_icon(value.get_ref<const std::string&>())) {
            return *native;
        }
    }
    if (!icon_shape(value)) {
        return fail(bridge::invalid_args_text(argument, command, no_icon_form_detail));
    }
    auto image = read_image_value(value, table, argument, command);
    if (!image) {
        return std::unexpected(image.error());
    }
    return image_icon(**image);
}

// ---- Reading descriptions --------------------------------------------------------------------

// What building items needs: where references are looked up, the call (for the argument
// frame and the channels), the application name, and the channels to record once the whole
// command has succeeded.
struct Builder {
    bridge::ResourceTable& table;
    const Invocation& call;
    std::string_view argument;
    std::string app_name;
    std::vector<std::pair<std::string, std::uint32_t>> handlers;
};

// An optional member of type T: absent (or null) is fine, present of another type is a
// mismatch. The detail names the member.
template <typename T>
Result<std::optional<T>> member(const Json& object, std::string_view name) {
    auto it = object.find(name);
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
    if (value.is_object() && value.size() == 1 && value.contains("About")) {
        return host::MenuRole::about;
    }
    return fail(invalid_type(value, "a predefined item name or {\"About\": metadata}"));
}

Result<std::optional<host::AboutMetadata>> about_metadata(const Json& item, Builder& builder) {
    if (!item.is_object()) {
        return std::optional<host::AboutMetadata>();
    }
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
            return std::unexpected(read.error());
        }
        about.icon = std::move(*read);
    }
    return std::optional<host::AboutMetadata>(std::move(about));
}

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
    node->id = host::next_menu_id();
    node->role = role;
    node->text = host::strip_mnemonic(text ? *text : host::role_default_text(role, app_name));
    node->about = std::move(about);
    return node;
}

// The members every item form but the predefined one shares.
struct CommonMembers {
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<bool> enabled;
    std::optional<std::string> accelerator;
    std::optional<std::uint32_t> handler;
};

Result<CommonMembers> common_members(const Json& value) {
    CommonMembers out;
    auto id = member<std::string>(value, "id");
    auto text = member<std::string>(value, "text");
    auto enabled = member<bool>(value, "enabled");
    auto accelerator = member<std::string>(value, "accelerator");
    for (const auto* part : {&id, &text, &accelerator}) {
        if (!*part) {
            return std::unexpected(part->error());
        }
    }
    if (!enabled) {
        return std::unexpected(enabled.error());
    }
    out.id = std::move(*id);
    out.text = std::move(*text);
    out.enabled = *enabled;
    out.accelerator = std::move(*accelerator);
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

void apply_common(MenuNode& node, const CommonMembers& members, Builder& builder) {
    node.text = host::strip_mnemonic(members.text.value_or(""));
    node.enabled = members.enabled.value_or(true);
    if (members.accelerator) {
        node.accelerator = parse_accelerator(*members.accelerator);
    }
    if (members.handler) {
        builder.handlers.emplace_back(node.id, *members.handler);
    }
}

enum class Form { existing, predefined, check, icon, submenu, plain };

// Which item form `value` has, by its shape alone (nested items included); nullopt for none.
std::optional<Form> item_form(const Json& value) { // NOLINT(misc-no-recursion): JSON depth
    if (value.is_array()) {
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
        if (predefined_role(*item) && member<std::string>(value, "text")) {
            return Form::predefined;
        }
    }
    auto common = common_members(value);
    const bool has_text = common && common->text.has_value();
    if (!has_text) {
        return std::nullopt;
    }
    auto checked = member<bool>(value, "checked");
    if (checked && checked->has_value()) {
        return Form::check;
    }
    auto icon = value.find("icon");
    const bool icon_fits = icon != value.end() && !icon->is_null() && icon_shape(*icon);
    if (icon_fits) {
        return Form::icon;
    }
    auto items = value.find("items");
    if (items != value.end() && items->is_array() &&
        (icon == value.end() || icon->is_null() || icon_fits) &&
        std::ranges::all_of(*items, [](const Json& e) { return item_form(e).has_value(); })) {
        return Form::submenu;
    }
    return Form::plain;
}

Result<NodePtr> build_item(const Json& value, Builder& builder);

// Builds the entries of a new menu or submenu.
Result<void> build_entries(const NodePtr& menu, const Json& items, // NOLINT(misc-no-recursion)
                           Builder& builder) {
    for (const auto& description : items) {
        auto child = build_item(description, builder);
        if (!child) {
            return std::unexpected(child.error());
        }
        if (auto allowed = check_entry(*menu, **child); !allowed) {
            return allowed;
        }
        link(menu, *child, menu->entries.size());
    }
    return {};
}

// Looks `id` up in `table` as a node of `kind`.
Result<NodePtr> find_node_of(bridge::ResourceTable& table, ResourceId id, MenuKind kind) {
    auto node = std::dynamic_pointer_cast<MenuNode>(table.get(id));
    if (!node || node->kind != kind) {
        return fail(invalid_resource_text(id));
    }
    return node;
}

Result<NodePtr> build_item(const Json& value, Builder& builder) { // NOLINT(misc-no-recursion)
    const auto form = item_form(value);
    if (!form) {
        return fail(bridge::invalid_args_text(builder.argument, builder.call.command(),
                                              no_item_form_detail));
    }
    if (*form == Form::existing) {
        const auto kind = *kind_from_name(value[1].get_ref<const std::string&>());
        if (kind == MenuKind::menu) {
            return fail(std::string(unexpected_kind_text));
        }
        return find_node_of(builder.table, *bridge::decode_json_value<ResourceId>(value[0]), kind);
    }
    if (*form == Form::predefined) {
        const Json& item = value.at("item");
        auto about = about_metadata(item, builder);
        if (!about) {
            return std::unexpected(about.error());
        }
        return predefined_node(*predefined_role(item), *member<std::string>(value, "text"),
                               std::move(*about), builder.app_name);
    }
    const CommonMembers common = *common_members(value);
    switch (*form) {
    case Form::check: {
        auto node = new_node(MenuKind::check, common.id);
        node->checked = value.at("checked").get<bool>();
        apply_common(*node, common, builder);
        return node;
    }
    case Form::icon: {
        auto icon =
            read_icon(value.at("icon"), builder.table, builder.argument, builder.call.command());
        if (!icon) {
            return std::unexpected(icon.error());
        }
        auto node = new_node(MenuKind::icon, common.id);
        node->icon = std::move(*icon);
        apply_common(*node, common, builder);
        return node;
    }
    case Form::submenu: {
        auto node = new_node(MenuKind::submenu, common.id);
        node->text = host::strip_mnemonic(common.text.value_or(""));
        node->enabled = common.enabled.value_or(true);
        if (auto icon = value.find("icon"); icon != value.end() && !icon->is_null()) {
            auto read = read_icon(*icon, builder.table, builder.argument, builder.call.command());
            if (!read) {
                return std::unexpected(read.error());
            }
            node->icon = std::move(*read);
        }
        if (auto built = build_entries(node, value.at("items"), builder); !built) {
            return std::unexpected(built.error());
        }
        return node;
    }
    default: {
        auto node = new_node(MenuKind::plain, common.id);
        apply_common(*node, common, builder);
        return node;
    }
    }
}

// ---- Arguments -----------------------------------------------------------------------------

Result<MenuKind> kind_argument(const Invocation& call) {
    auto name = bridge::required_argument<std::string>(call, "kind");
    if (!name) {
        return std::unexpected(name.error());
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

// `rid` looked up as `kind`, after checking that the command accepts `kind`.
Result<NodePtr> node_argument(bridge::ShellServices& shell, const Invocation& call,
                              std::span<const MenuKind> accepted) {
    auto id = bridge::required_argument<ResourceId>(call, "rid");
    if (!id) {
        return std::unexpected(id.error());
    }
    auto kind = kind_argument(call);
    if (!kind) {
        return std::unexpected(kind.error());
    }
    if (std::ranges::find(accepted, *kind) == accepted.end()) {
        return fail(std::string(unexpected_kind_text));
    }
    return find_node_of(shell.resources().webview(call.webview_label()), *id, *kind);
}

// `rid` as a node of exactly `kind` (commands with no `kind` argument).
Result<NodePtr> node_of_kind(bridge::ShellServices& shell, const Invocation& call, MenuKind kind) {
    auto id = bridge::required_argument<ResourceId>(call, "rid");
    if (!id) {
        return std::unexpected(id.error());
    }
    return find_node_of(shell.resources().webview(call.webview_label()), *id, kind);
}

Result<NodePtr> menu_argument(bridge::ShellServices& shell, const Invocation& call) {
    return node_argument(shell, call, menu_kinds);
}

// The `items` argument built into nodes.
Result<std::vector<NodePtr>> items_argument(Builder& builder) {
    auto items = bridge::required_argument<Json>(builder.call, "items");
    if (!items) {
        return std::unexpected(items.error());
    }
    if (!items->is_array()) {
        return fail(bridge::invalid_args_text("items", builder.call.command(),
                                              invalid_type(*items, "a sequence")));
    }
    std::vector<NodePtr> nodes;
    for (const auto& description : *items) {
        auto node = build_item(description, builder);
        if (!node) {
            return std::unexpected(node.error());
        }
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

// The window `window` names, or the caller's; main thread.
host::Window* target_window(bridge::ShellServices& shell, const std::string& caller,
                            const std::optional<std::string>& label) {
    const auto target = label && !label->empty() ? label : shell.window_of_webview(caller);
    return target ? shell.windows().find(*target) : nullptr;
}

struct PopupPosition {
    bool physical = false;
    double x = 0;
    double y = 0;
};

Result<std::optional<PopupPosition>> position_argument(const Invocation& call) {
    auto at = bridge::optional_argument<Json>(call, "at");
    if (!at) {
        return std::unexpected(at.error());
    }
    if (!*at) {
        return std::optional<PopupPosition>();
    }
    const Json& value = **at;
    const auto frame = [&](std::string_view detail) {
        return fail(bridge::invalid_args_text("at", call.command(), detail));
    };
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

// ---- Answers -------------------------------------------------------------------------------

// [resource id, id] of a menu, or [resource id, id, kind] of an entry, under a new id in the
// caller's table.
BridgeAnswer reference(bridge::ResourceTable& table, const NodePtr& node, bool with_kind) {
    auto id = table.try_add(node);
    if (!id) {
        return BridgeAnswer::failure(id.error().message);
    }
    Json out = Json::array({*id, node->id});
    if (with_kind) {
        out.push_back(menu_kind_name(node->kind));
    }
    return BridgeAnswer::json(out);
}

BridgeAnswer failure(const Error& error) {
    return BridgeAnswer::failure(error.message);
}

} // namespace

struct MenuFamily::PendingPopup {
    std::promise<void> closed;
    bool answered = false;
    // Null once the loop has ended: a host that reports the menu closed after that finds no
    // family to tell.
    MenuFamily* family = nullptr;
    void answer() {
        if (!answered) {
            answered = true;
            closed.set_value();
        }
    }
};

std::string_view menu_kind_name(MenuKind kind) {
    for (const auto& [candidate, name] : kind_names) {
        if (candidate == kind) {
            return name;
        }
    }
    return "";
}

host::Menu menu_model(const MenuNode& menu) {
    host::Menu out;
    out.id = menu.id;
    for (const auto& entry : menu.entries) {
        out.entries.push_back(entry_model(*entry));
    }
    return out;
}

std::shared_ptr<MenuNode> menu_from_model(const host::Menu& menu) {
    auto node = std::make_shared<MenuNode>(MenuKind::menu);
    node->id = menu.id;
    for (const auto& entry : menu.entries) {
        link(node, node_from_entry(entry), node->entries.size());
    }
    return node;
}

MenuFamily::MenuFamily(bridge::ShellServices& shell) : m_shell(shell) {
    add_commands();
}

MenuFamily::~MenuFamily() = default;

void MenuFamily::on_exit() {
    for (const auto& popup : m_popups) {
        popup->family = nullptr;
        popup->answer();
    }
    m_popups.clear();
    std::map<std::string, std::shared_ptr<bridge::Channel>, std::less<>> handlers;
    {
        std::lock_guard lock(m_handlers_mutex);
        handlers.swap(m_handlers);
    }
}

void MenuFamily::record_handler(const std::string& id, std::shared_ptr<bridge::Channel> channel) {
    std::shared_ptr<bridge::Channel> replaced;
    std::lock_guard lock(m_handlers_mutex);
    auto& slot = m_handlers[id];
    replaced = std::exchange(slot, std::move(channel));
}

void MenuFamily::activate(const std::shared_ptr<MenuNode>& root, const std::string& id,
                          bool perform_predefined) {
    NodePtr node = find_node(root, id);
    if (!node || !node->enabled || is_menu_kind(node->kind)) {
        return;
    }
    if (node->kind == MenuKind::predefined) {
        if (perform_predefined) {
            m_shell.perform_predefined(entry_model(*node));
        }
        return;
    }
    if (node->kind == MenuKind::check) {
        node->checked = !node->checked;
        refresh_app_menu();
    }
    std::shared_ptr<bridge::Channel> channel;
    {
        std::lock_guard lock(m_handlers_mutex);
        if (auto it = m_handlers.find(node->id); it != m_handlers.end()) {
            channel = it->second;
        }
    }
    if (channel) {
        channel->send_json(node->id);
    }
}

void MenuFamily::install_app_menu(std::shared_ptr<MenuNode> menu) {
    m_app_menu = std::move(menu);
    refresh_app_menu();
    // The window and help menus are registered by id.
    for (auto [id, slot] : {std::pair{host::window_menu_id, &m_window_menu},
                            std::pair{host::help_menu_id, &m_help_menu}}) {
        NodePtr found = find_node(m_app_menu, id);
        if (found && found->kind == MenuKind::submenu) {
            *slot = std::move(found);
        }
    }
}

void MenuFamily::refresh_app_menu() {
    if (!m_app_menu) {
        return;
    }
    m_shell.install_app_menu(menu_model(*m_app_menu), [this](const std::string& id) {
        if (m_app_menu) {
            // Predefined items were performed by the application menu itself.
            activate(m_app_menu, id, false);
        }
    });
}

void MenuFamily::add_commands() {
    auto& c = m_commands;
    auto table_of = [this](const Invocation& call) -> bridge::ResourceTable& {
        return m_shell.resources().webview(call.webview_label());
    };
    auto builder_of = [this, table_of](const Invocation& call, std::string_view argument) {
        return Builder{.table = table_of(call),
                       .call = call,
                       .argument = argument,
                       .app_name = m_shell.context().package.name,
                       .handlers = {}};
    };
    auto record_all = [this](Builder& builder) {
        for (auto& [id, channel] : builder.handlers) {
            record_handler(id, std::make_shared<bridge::Channel>(channel, builder.call));
        }
    };

    c.add("new", RunMode::immediate, [=](Invocation& call) {
        auto kind = kind_argument(call);
        if (!kind) {
            return failure(kind.error());
        }
        auto options = bridge::optional_argument<Json>(call, "options");
        if (!options) {
            return failure(options.error());
        }
        const Json opts = options->value_or(Json::object());
        if (!opts.is_object()) {
            return BridgeAnswer::failure(
                bridge::invalid_args_text("options", call.command(), invalid_type(opts, "a map")));
        }
        auto handler = bridge::channel_argument(call, "handler");
        if (!handler) {
            return failure(handler.error());
        }
        const auto frame = [&](const std::string& detail) {
            return BridgeAnswer::failure(
                bridge::invalid_args_text("options", call.command(), detail));
        };
        auto common = common_members(opts);
        if (!common) {
            return frame(common.error().message);
        }
        auto checked = member<bool>(opts, "checked");
        if (!checked) {
            return frame(checked.error().message);
        }
        Builder builder = builder_of(call, "options");
        NodePtr node;
        switch (*kind) {
        case MenuKind::menu:
        case MenuKind::submenu: {
            node = new_node(*kind, common->id);
            node->text = host::strip_mnemonic(common->text.value_or(""));
            node->enabled = common->enabled.value_or(true);
            if (auto items = opts.find("items"); items != opts.end() && !items->is_null()) {
                if (!items->is_array()) {
                    return frame("`items`: " + invalid_type(*items, "a sequence"));
                }
                if (auto built = build_entries(node, *items, builder); !built) {
                    return failure(built.error());
                }
            }
            if (auto icon = opts.find("icon");
                *kind == MenuKind::submenu && icon != opts.end() && !icon->is_null()) {
                auto read = read_icon(*icon, builder.table, "options", call.command());
                if (!read) {
                    return failure(read.error());
                }
                node->icon = std::move(*read);
            }
            break;
        }
        case MenuKind::predefined: {
            auto item = opts.find("item");
            if (item == opts.end() || item->is_null()) {
                return frame("a predefined item needs `item`");
            }
            auto role = predefined_role(*item);
            if (!role) {
                return frame("`item`: " + role.error().message);
            }
            auto about = about_metadata(*item, builder);
            if (!about) {
                return failure(about.error());
            }
            node = predefined_node(*role, common->text, std::move(*about), builder.app_name);
            break;
        }
        case MenuKind::icon: {
            host::MenuIcon icon = *native_icon("User");
            if (auto value = opts.find("icon"); value != opts.end() && !value->is_null()) {
                auto read = read_icon(*value, builder.table, "options", call.command());
                if (!read) {
                    return failure(read.error());
                }
                icon = std::move(*read);
            }
            node = new_node(MenuKind::icon, common->id);
            node->icon = std::move(icon);
            apply_common(*node, *common, builder);
            break;
        }
        case MenuKind::check:
        case MenuKind::plain:
            node = new_node(*kind, common->id);
            node->checked = *kind == MenuKind::check && checked->value_or(false);
            apply_common(*node, *common, builder);
            break;
        }
        // The `handler` argument is the item's channel whatever its kind.
        builder.handlers.emplace_back(node->id, *handler);
        auto id = builder.table.try_add(node);
        if (!id) {
            return failure(id.error());
        }
        record_all(builder);
        return BridgeAnswer::json(Json::array({*id, node->id}));
    });

    c.add("create_default", RunMode::immediate, [this, table_of](Invocation& call) {
        const auto& context = m_shell.context();
        const auto& bundle = context.settings.bundle;
        auto menu =
            menu_from_model(host::standard_menu({.app_name = context.package.name,
                                                 .version = context.package.version.to_string(),
                                                 .copyright = bundle.copyright,
                                                 .publisher = bundle.publisher}));
        return reference(table_of(call), menu, false);
    });

    // append, prepend and insert: where the items go.
    enum class Where { end, front, at };
    auto add_items = [=, this](Invocation& call, Where where) {
        auto menu = menu_argument(m_shell, call);
        if (!menu) {
            return failure(menu.error());
        }
        std::size_t position = 0;
        if (where == Where::at) {
            auto at = bridge::required_argument<std::uint64_t>(call, "position");
            if (!at) {
                return failure(at.error());
            }
            if (*at > (*menu)->entries.size()) {
                return BridgeAnswer::failure("menu error: position " + std::to_string(*at) +
                                             " is past the end of the " + "menu, which has " +
                                             std::to_string((*menu)->entries.size()) + " entries");
            }
            position = static_cast<std::size_t>(*at);
        }
        Builder builder = builder_of(call, "items");
        auto items = items_argument(builder);
        if (!items) {
            return failure(items.error());
        }
        // Every item is checked before any is added: a refused call changes nothing.
        for (const auto& item : *items) {
            if (auto allowed = check_entry(**menu, *item); !allowed) {
                return failure(allowed.error());
            }
        }
        for (const auto& item : *items) {
            switch (where) {
            case Where::end:
                link(*menu, item, (*menu)->entries.size());
                break;
            case Where::front:
                link(*menu, item, 0);
                break;
            case Where::at:
                link(*menu, item, position++);
                break;
            }
        }
        record_all(builder);
        refresh_app_menu();
        return BridgeAnswer::json(nullptr);
    };
    c.add("append", RunMode::immediate,
          [add_items](Invocation& call) { return add_items(call, Where::end); });
    c.add("prepend", RunMode::immediate,
          [add_items](Invocation& call) { return add_items(call, Where::front); });
    c.add("insert", RunMode::immediate,
          [add_items](Invocation& call) { return add_items(call, Where::at); });

    c.add("remove", RunMode::immediate, [this, table_of](Invocation& call) {
        auto menu = menu_argument(m_shell, call);
        if (!menu) {
            return failure(menu.error());
        }
        auto item = bridge::required_argument<Json>(call, "item");
        if (!item) {
            return failure(item.error());
        }
        if (!item->is_array() || item->size() != 2 ||
            !bridge::decode_json_value<ResourceId>((*item)[0]) || !(*item)[1].is_string() ||
            !kind_from_name((*item)[1].get_ref<const std::string&>())) {
            return BridgeAnswer::failure(bridge::invalid_args_text(
                "item", call.command(), "expected an item reference [resource id, kind]"));
        }
        const auto kind = *kind_from_name((*item)[1].get_ref<const std::string&>());
        if (kind == MenuKind::menu) {
            return BridgeAnswer::failure(unexpected_kind_text);
        }
        auto node =
            find_node_of(table_of(call), *bridge::decode_json_value<ResourceId>((*item)[0]), kind);
        if (!node) {
            return failure(node.error());
        }
        auto& entries = (*menu)->entries;
        auto it = std::ranges::find(entries, *node);
        if (it == entries.end()) {
            return BridgeAnswer::failure(not_a_child_text);
        }
        unlink(*menu, static_cast<std::size_t>(it - entries.begin()));
        refresh_app_menu();
        return BridgeAnswer::json(nullptr);
    });

    c.add("remove_at", RunMode::immediate, [this, table_of](Invocation& call) {
        auto menu = menu_argument(m_shell, call);
        if (!menu) {
            return failure(menu.error());
        }
        auto position = bridge::required_argument<std::uint64_t>(call, "position");
        if (!position) {
            return failure(position.error());
        }
        if (*position >= (*menu)->entries.size()) {
            return BridgeAnswer::json(nullptr);
        }
        NodePtr removed = (*menu)->entries[static_cast<std::size_t>(*position)];
        unlink(*menu, static_cast<std::size_t>(*position));
        refresh_app_menu();
        return reference(table_of(call), removed, true);
    });

    c.add("items", RunMode::immediate, [this, table_of](Invocation& call) {
        auto menu = menu_argument(m_shell, call);
        if (!menu) {
            return failure(menu.error());
        }
        auto& table = table_of(call);
        Json out = Json::array();
        for (const auto& entry : (*menu)->entries) {
            auto id = table.try_add(entry);
            if (!id) {
                return failure(id.error());
            }
            out.push_back(Json::array({*id, entry->id, menu_kind_name(entry->kind)}));
        }
        return BridgeAnswer::json(out);
    });

    c.add("get", RunMode::immediate, [this, table_of](Invocation& call) {
        auto menu = menu_argument(m_shell, call);
        if (!menu) {
            return failure(menu.error());
        }
        auto id = bridge::required_argument<std::string>(call, "id");
        if (!id) {
            return failure(id.error());
        }
        for (const auto& entry : (*menu)->entries) {
            if (entry->id == *id) {
                return reference(table_of(call), entry, true);
            }
        }
        return BridgeAnswer::json(nullptr);
    });

    c.add("popup", RunMode::task, [this](Invocation& call) {
        auto menu = menu_argument(m_shell, call);
        if (!menu) {
            return failure(menu.error());
        }
        auto label = bridge::optional_argument<std::string>(call, "window");
        if (!label) {
            return failure(label.error());
        }
        auto at = position_argument(call);
        if (!at) {
            return failure(at.error());
        }
        auto show = [this, menu = *menu, label = *label, at = *at,
                     caller = call.webview_label()]() -> Result<std::future<void>> {
            host::Window* window = target_window(m_shell, caller, label);
            if (window == nullptr) {
                return fail(std::string(window_not_found_text));
            }
            std::optional<host::LogicalPoint> point;
            if (at) {
                const double scale = at->physical ? window->scale_factor() : 1.0;
                point = host::LogicalPoint{.x = at->x / scale, .y = at->y / scale};
            }
            auto pending = std::make_shared<PendingPopup>();
            pending->family = this;
            m_popups.push_back(pending);
            auto closed = pending->closed.get_future();
            window->popup_menu(menu_model(*menu), point,
                               [menu, pending](std::optional<std::string> chosen) {
                                   MenuFamily* family = pending->family;
                                   if (family == nullptr) {
                                       return;
                                   }
                                   std::erase(family->m_popups, pending);
                                   if (chosen) {
                                       family->activate(menu, *chosen, true);
                                   }
                                   pending->answer();
                               });
            return closed;
        };
        auto shown = bridge::run_on_main(m_shell, std::move(show));
        if (!shown) {
            return BridgeAnswer::failure(no_reply_text);
        }
        if (!*shown) {
            return failure(shown->error());
        }
        try {
            (*shown)->get();
        } catch (const std::future_error&) {
            return BridgeAnswer::failure(no_reply_text);
        }
        return BridgeAnswer::json(nullptr);
    });

    c.add("set_as_app_menu", RunMode::task, [this, table_of](Invocation& call) {
        auto menu = node_of_kind(m_shell, call, MenuKind::menu);
        if (!menu) {
            return failure(menu.error());
        }
        auto install = [this, menu = *menu]() -> NodePtr {
            NodePtr previous = m_app_menu;
            if (!previous) {
                if (auto model = m_shell.app_menu_model()) {
                    previous = menu_from_model(*model);
                }
            }
            install_app_menu(menu);
            return previous;
        };
        auto previous = bridge::run_on_main(m_shell, std::move(install));
        if (!previous) {
            return BridgeAnswer::failure(no_reply_text);
        }
        if (!*previous) {
            return BridgeAnswer::json(nullptr);
        }
        return reference(table_of(call), *previous, false);
    });

    c.add("set_as_window_menu", RunMode::task, [this, table_of](Invocation& call) {
        auto menu = node_of_kind(m_shell, call, MenuKind::menu);
        if (!menu) {
            return failure(menu.error());
        }
        auto label = bridge::optional_argument<std::string>(call, "window");
        if (!label) {
            return failure(label.error());
        }
        auto record = [this, menu = *menu, label = *label,
                       caller = call.webview_label()]() -> Result<NodePtr> {
            host::Window* window = target_window(m_shell, caller, label);
            if (window == nullptr) {
                return fail(std::string(window_not_found_text));
            }
            return std::exchange(m_window_menus[window->label()], menu);
        };
        auto previous = bridge::run_on_main(m_shell, std::move(record));
        if (!previous) {
            return BridgeAnswer::failure(no_reply_text);
        }
        if (!*previous) {
            return failure(previous->error());
        }
        if (!**previous) {
            return BridgeAnswer::json(nullptr);
        }
        return reference(table_of(call), **previous, false);
    });

    for (auto [name, slot] : {std::pair{"set_as_windows_menu_for_nsapp", &m_window_menu},
                              std::pair{"set_as_help_menu_for_nsapp", &m_help_menu}}) {
        c.add(name, RunMode::immediate, [this, slot](Invocation& call) {
            auto menu = node_of_kind(m_shell, call, MenuKind::submenu);
            if (!menu) {
                return failure(menu.error());
            }
            *slot = std::move(*menu);
            return BridgeAnswer::json(nullptr);
        });
    }

    c.add("text", RunMode::immediate, [this](Invocation& call) {
        auto node = node_argument(m_shell, call, text_kinds);
        return node ? BridgeAnswer::json((*node)->text) : failure(node.error());
    });
    c.add("set_text", RunMode::immediate, [this](Invocation& call) {
        auto node = node_argument(m_shell, call, text_kinds);
        if (!node) {
            return failure(node.error());
        }
        auto text = bridge::required_argument<std::string>(call, "text");
        if (!text) {
            return failure(text.error());
        }
        (*node)->text = host::strip_mnemonic(*text);
        refresh_app_menu();
        return BridgeAnswer::json(nullptr);
    });
    c.add("is_enabled", RunMode::immediate, [this](Invocation& call) {
        auto node = node_argument(m_shell, call, enabled_kinds);
        return node ? BridgeAnswer::json((*node)->enabled) : failure(node.error());
    });
    c.add("set_enabled", RunMode::immediate, [this](Invocation& call) {
        auto node = node_argument(m_shell, call, enabled_kinds);
        if (!node) {
            return failure(node.error());
        }
        auto enabled = bridge::required_argument<bool>(call, "enabled");
        if (!enabled) {
            return failure(enabled.error());
        }
        (*node)->enabled = *enabled;
        refresh_app_menu();
        return BridgeAnswer::json(nullptr);
    });
    c.add("set_accelerator", RunMode::immediate, [this](Invocation& call) {
        auto node = node_argument(m_shell, call, accelerator_kinds);
        if (!node) {
            return failure(node.error());
        }
        auto accelerator = bridge::optional_argument<std::string>(call, "accelerator");
        if (!accelerator) {
            return failure(accelerator.error());
        }
        (*node)->accelerator =
            *accelerator ? parse_accelerator(**accelerator) : std::optional<host::KeyChord>();
        refresh_app_menu();
        return BridgeAnswer::json(nullptr);
    });
    c.add("is_checked", RunMode::immediate, [this](Invocation& call) {
        auto node = node_of_kind(m_shell, call, MenuKind::check);
        return node ? BridgeAnswer::json((*node)->checked) : failure(node.error());
    });
    c.add("set_checked", RunMode::immediate, [this](Invocation& call) {
        auto node = node_of_kind(m_shell, call, MenuKind::check);
        if (!node) {
            return failure(node.error());
        }
        auto checked = bridge::required_argument<bool>(call, "checked");
        if (!checked) {
            return failure(checked.error());
        }
        (*node)->checked = *checked;
        refresh_app_menu();
        return BridgeAnswer::json(nullptr);
    });
    c.add("set_icon", RunMode::immediate, [this, table_of](Invocation& call) {
        auto node = node_argument(m_shell, call, icon_kinds);
        if (!node) {
            return failure(node.error());
        }
        auto value = bridge::optional_argument<Json>(call, "icon");
        if (!value) {
            return failure(value.error());
        }
        std::optional<host::MenuIcon> icon;
        if (*value) {
            auto read = read_icon(**value, table_of(call), "icon", call.command());
            if (!read) {
                return failure(read.error());
            }
            icon = std::move(*read);
        }
        (*node)->icon = std::move(icon);
        refresh_app_menu();
        return BridgeAnswer::json(nullptr);
    });
}

std::unique_ptr<bridge::CommandFamily> make_menu_family(bridge::ShellServices& shell) {
    return std::make_unique<MenuFamily>(shell);
}

} // namespace velta::commands
