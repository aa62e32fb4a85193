// The `menu` commands that build menus and items and read or change them. All run on the main
// thread, inside the call's turn.

#include "bridge/arguments.hpp"
#include "commands/menu_accelerator.hpp"
#include "commands/menu_arguments.hpp"
#include "commands/menu_family.hpp"
#include "commands/menu_icons.hpp"
#include "commands/menu_items.hpp"

#include <algorithm>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;
using detail::NodePtr;
using Json = nlohmann::json;

constexpr std::string_view not_a_child_text =
    "menu error: This menu item is not a child of this `Menu` or `Submenu`";

// Gathers what building nodes needs: the caller's table, the call, the argument being read and the
// application's name. `handlers` starts empty and collects pairs of node id and channel; the
// command has to pass it to `record_all` itself once the call can no longer be refused.
detail::Builder builder_of(bridge::ShellServices& shell, const Invocation& call,
                           std::string_view argument) {
    return detail::Builder{.table = shell.resources().webview(call.webview_label()),
                           .call = call,
                           .argument = argument,
                           .app_name = shell.context().package.name,
                           .handlers = {}};
}

} // namespace

// Builds a node from `kind` and `options`, stores it in the caller's table and answers its
// resource id and its own id. The kind is left out of the answer because the page has just sent
// it.
BridgeAnswer MenuFamily::new_node(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::kind_argument, detail::options_argument,
                                       bridge::channel_arg("handler"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [kind, options, handler] = *args;
    detail::Builder builder = builder_of(m_shell, call, "options");
    auto node = detail::node_from_options(kind, options, builder);
    if (!node) {
        return failure_of(node);
    }
    // The `handler` argument is the item's channel whatever its kind.
    builder.handlers.emplace_back((*node)->id, handler);
    // Storing comes before recording: if the table refuses the node, the call fails with no
    // handler recorded for it.
    auto id = builder.table.try_add(*node);
    if (!id) {
        return failure_of(id);
    }
    record_all(call, builder.handlers);
    return BridgeAnswer::json(Json::array({*id, (*node)->id}));
}

BridgeAnswer MenuFamily::create_default(Invocation& call) {
    const auto& context = m_shell.context();
    const auto& bundle = context.settings.bundle;
    // The standard menu is described by the host as a model filled from the package and bundle
    // settings, then turned into nodes, so the page can edit it with the same commands as a menu
    // of its own.
    auto menu = menu_from_model(host::standard_menu({.app_name = context.package.name,
                                                     .version = context.package.version.to_string(),
                                                     .copyright = bundle.copyright,
                                                     .publisher = bundle.publisher}));
    return detail::reference(table_of(call), menu, false);
}

BridgeAnswer MenuFamily::append(Invocation& call) {
    return add_items(call, Where::end);
}

BridgeAnswer MenuFamily::prepend(Invocation& call) {
    return add_items(call, Where::front);
}

BridgeAnswer MenuFamily::insert(Invocation& call) {
    return add_items(call, Where::at);
}

// Shared body of `append`, `prepend` and `insert`, which differ only in `where`. The menu, the
// position and the items are all read before anything is linked, and handlers are recorded only
// after linking.
BridgeAnswer MenuFamily::add_items(Invocation& call, Where where) {
    auto menu = detail::menu_argument(m_shell)(call);
    if (!menu) {
        return failure_of(menu);
    }
    std::size_t position = 0;
    if (where == Where::at) {
        auto at = bridge::required_argument<std::uint64_t>(call, "position");
        if (!at) {
            return failure_of(at);
        }
        // A position equal to the entry count is allowed and means the end: with 3 entries, 3 is
        // accepted and 4 refused. The comparison is made before the value is narrowed to
        // `std::size_t`, so the cast cannot change it.
        if (*at > (*menu)->entries.size()) {
            return BridgeAnswer::failure("menu error: position " + std::to_string(*at) +
                                         " is past the end of the " + "menu, which has " +
                                         std::to_string((*menu)->entries.size()) + " entries");
        }
        position = static_cast<std::size_t>(*at);
    }
    detail::Builder builder = builder_of(m_shell, call, "items");
    auto items = detail::items_argument(builder);
    if (!items) {
        return failure_of(items);
    }
    // Every item is checked before any is added: a refused call changes nothing.
    for (const auto& item : *items) {
        if (auto allowed = detail::check_entry(**menu, *item); !allowed) {
            return failure_of(allowed);
        }
    }
    for (const auto& item : *items) {
        switch (where) {
        case Where::end:
            // The size is read again for each item, so every item lands after the one linked just
            // before it.
            detail::link(*menu, item, (*menu)->entries.size());
            break;
        case Where::front:
            detail::link(*menu, item, 0);
            break;
        case Where::at:
            // Advancing the position keeps the order of the call: putting A and B at 1 in [X, Y]
            // gives [X, A, B, Y]. Without the increment B would end up before A.
            detail::link(*menu, item, position++);
            break;
        }
    }
    record_all(call, builder.handlers);
    refresh_app_menu();
    return BridgeAnswer::json(nullptr);
}

BridgeAnswer MenuFamily::remove(Invocation& call) {
    auto args =
        bridge::read_arguments(call, detail::menu_argument(m_shell), detail::ItemArgument{m_shell});
    if (!args) {
        return failure_of(args);
    }
    const auto& [menu, node] = *args;
    auto& entries = menu->entries;
    // The search compares node pointers, not id texts, so another entry with the same id text does
    // not match. Only direct entries are searched; an item inside a nested submenu is reported as
    // not a child.
    auto it = std::ranges::find(entries, node);
    if (it == entries.end()) {
        return BridgeAnswer::failure(not_a_child_text);
    }
    detail::unlink(menu, static_cast<std::size_t>(it - entries.begin()));
    refresh_app_menu();
    return BridgeAnswer::json(nullptr);
}

// Takes out the entry at `position` and answers a reference to it, including its kind, so the page
// can go on using the item.
BridgeAnswer MenuFamily::remove_at(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::menu_argument(m_shell),
                                       bridge::arg<std::uint64_t>("position"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [menu, position] = *args;
    // Unlike `insert`, a position past the end is not an error: with 3 entries, 2 removes the last
    // one and 3 answers null and changes nothing.
    if (position >= menu->entries.size()) {
        return BridgeAnswer::json(nullptr);
    }
    // This must be a copy of the pointer. Unlinking takes the entry out of the vector, and a
    // reference into the vector would no longer name the removed node when the answer is built.
    NodePtr removed = menu->entries[static_cast<std::size_t>(position)];
    detail::unlink(menu, static_cast<std::size_t>(position));
    refresh_app_menu();
    return detail::reference(table_of(call), removed, true);
}

// Lists the direct entries in menu order, each as `[resource id, id, kind]`; a menu without
// entries answers an empty array. The entries are added to the caller's table here, so a page
// needs no earlier reference to them.
BridgeAnswer MenuFamily::items(Invocation& call) {
    auto menu = detail::menu_argument(m_shell)(call);
    if (!menu) {
        return failure_of(menu);
    }
    auto& table = table_of(call);
    Json out = Json::array();
    for (const auto& entry : (*menu)->entries) {
        // A refusal by the table fails the whole call, so the page never receives a partial list.
        auto id = table.try_add(entry);
        if (!id) {
            return failure_of(id);
        }
        out.push_back(Json::array({*id, entry->id, menu_kind_name(entry->kind)}));
    }
    return BridgeAnswer::json(out);
}

// Looks for an entry by its own id, not its resource id. Submenus are not descended into, the
// first match wins if several entries share an id, and null is the answer when none matches.
BridgeAnswer MenuFamily::get(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::menu_argument(m_shell),
                                       bridge::arg<std::string>("id"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [menu, id] = *args;
    for (const auto& entry : menu->entries) {
        if (entry->id == id) {
            return detail::reference(table_of(call), entry, true);
        }
    }
    return BridgeAnswer::json(nullptr);
}

// A `Menu` is refused here because `text_kinds` does not list it; the same list guards `set_text`,
// so the two commands accept the same nodes.
BridgeAnswer MenuFamily::text(Invocation& call) {
    auto node = detail::node_argument(m_shell, detail::text_kinds)(call);
    return node ? BridgeAnswer::json((*node)->text) : failure_of(node);
}

BridgeAnswer MenuFamily::set_text(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::node_argument(m_shell, detail::text_kinds),
                                       bridge::arg<std::string>("text"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [node, text] = *args;
    // The text is stored without its mnemonic marking, so reading it back with `text` gives the
    // stripped form and not what the page sent.
    node->text = host::strip_mnemonic(text);
    refresh_app_menu();
    return BridgeAnswer::json(nullptr);
}

// `enabled_kinds` leaves out `Menu` and `Predefined`, so asking about either fails with the kind
// error instead of giving a default.
BridgeAnswer MenuFamily::is_enabled(Invocation& call) {
    auto node = detail::node_argument(m_shell, detail::enabled_kinds)(call);
    return node ? BridgeAnswer::json((*node)->enabled) : failure_of(node);
}

BridgeAnswer MenuFamily::set_enabled(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::node_argument(m_shell, detail::enabled_kinds),
                                       bridge::arg<bool>("enabled"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [node, enabled] = *args;
    node->enabled = enabled;
    refresh_app_menu();
    return BridgeAnswer::json(nullptr);
}

BridgeAnswer MenuFamily::set_accelerator(Invocation& call) {
    auto args =
        bridge::read_arguments(call, detail::node_argument(m_shell, detail::accelerator_kinds),
                               bridge::optional_arg<std::string>("accelerator"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [node, accelerator] = *args;
    // The old shortcut is replaced in every case. No value clears it, and so does a text that does
    // not parse: "Ctrl+K" sets a chord, while "Foo+K" leaves the item without one and the call
    // still succeeds.
    node->accelerator =
        accelerator ? parse_accelerator(*accelerator) : std::optional<host::KeyChord>();
    refresh_app_menu();
    return BridgeAnswer::json(nullptr);
}

// Only a check item has this state. The kind is fixed here, so `rid` alone identifies the node,
// and an id held as another kind is left to the lookup to refuse.
BridgeAnswer MenuFamily::is_checked(Invocation& call) {
    auto node = detail::node_of_kind(m_shell, MenuKind::check)(call);
    return node ? BridgeAnswer::json((*node)->checked) : failure_of(node);
}

BridgeAnswer MenuFamily::set_checked(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::node_of_kind(m_shell, MenuKind::check),
                                       bridge::arg<bool>("checked"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [node, checked] = *args;
    node->checked = checked;
    refresh_app_menu();
    return BridgeAnswer::json(nullptr);
}

BridgeAnswer MenuFamily::set_icon(Invocation& call) {
    auto args = bridge::read_arguments(call, detail::node_argument(m_shell, detail::icon_kinds),
                                       bridge::optional_arg<Json>("icon"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [node, value] = *args;
    std::optional<host::MenuIcon> icon;
    // Without a value `icon` stays empty, and the assignment below then removes the node's icon.
    if (value) {
        auto read = detail::read_icon(*value, table_of(call), "icon", call.command());
        // Returning here leaves the node untouched, so an icon that cannot be read does not cost
        // the item the one it has.
        if (!read) {
            return failure_of(read);
        }
        icon = std::move(*read);
    }
    node->icon = std::move(icon);
    refresh_app_menu();
    return BridgeAnswer::json(nullptr);
}

} // namespace velta::commands
