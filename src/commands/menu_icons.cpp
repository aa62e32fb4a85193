/*
 * Turns the icon value of a page into a `host::MenuIcon` that holds either an icon-theme name or
 * pixels. `read_icon` tries the native names first, then the shape of the value, and only then
 * reads an image and compares its pixel data with its size. `icon_shape` can also be asked alone,
 * to judge a description before anything is read from the resource table.
 */
#include "commands/menu_icons.hpp"

#include "bridge/command.hpp"
#include "commands/image.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace velta::commands::detail {

namespace {

using Json = nlohmann::json;

constexpr std::string_view no_icon_form_detail =
    "data did not match any of the icon forms: a native image name or an image value";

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

// An image as an icon: its bytes must be exactly its pixels.
Result<host::MenuIcon> image_icon(const Image& image) {
    // Tested on its own because an empty image with no bytes would pass the length test below.
    if (image.width() == 0 || image.height() == 0) {
        return fail("image error: an icon needs a width and a height of at least 1");
    }
    // Four bytes a pixel: a 2 x 3 image needs 24 bytes, and both 23 and 25 are refused.
    const std::uint64_t needed = std::uint64_t{image.width()} * std::uint64_t{image.height()} * 4U;
    if (image.rgba().size() != needed) {
        return fail("image error: the RGBA data holds " + std::to_string(image.rgba().size()) +
                    " bytes where " + std::to_string(image.width()) + " x " +
                    std::to_string(image.height()) + " pixels need " + std::to_string(needed));
    }
    return host::MenuIcon{.width = image.width(), .height = image.height(), .rgba = image.rgba()};
}

} // namespace

// The match is exact and case-sensitive: `Refresh` gives `view-refresh`, `refresh` gives nullopt.
// Several names may share a theme name, as `User` and `UserGuest` do, so the native name can't be
// recovered from the icon. Only the theme name is set in the result.
std::optional<host::MenuIcon> native_icon(std::string_view name) {
    for (const auto& [native, theme] : native_icons) {
        if (native == name) {
            return host::MenuIcon{.theme_name = std::string(theme)};
        }
    }
    return std::nullopt;
}

bool icon_shape(const Json& value) {
    // Only the type counts here. Whether a number names an image in the table, or a string can be
    // used at all, is settled when the icon is read.
    if (value.is_string() || value.is_number()) {
        return true;
    }
    if (value.is_array()) {
        // An empty array passes too, since `all_of` holds for no elements; the range of the
        // numbers is not looked at.
        return std::ranges::all_of(value, [](const Json& e) { return e.is_number(); });
    }
    if (value.is_object()) {
        auto rgba = value.find("rgba");
        auto width = value.find("width");
        auto height = value.find("height");
        // All three members must be there and decode; other members are ignored. The decoded
        // values are dropped, and whether the byte count fits the size is left to `image_icon`.
        return rgba != value.end() && width != value.end() && height != value.end() &&
               decode_byte_array(*rgba) &&
               bridge::decode_json_value<std::uint32_t>(*width).has_value() &&
               bridge::decode_json_value<std::uint32_t>(*height).has_value();
    }
    return false;
}

Result<host::MenuIcon> read_icon(const Json& value, bridge::ResourceTable& table,
                                 std::string_view argument, std::string_view command) {
    // Native names come first, so a matching string never reaches the image reading. Any other
    // string falls through, passes `icon_shape` and gets its answer from `read_image_value`.
    if (value.is_string()) {
        if (auto native = native_icon(value.get_ref<const std::string&>())) {
            return *native;
        }
    }
    // Values of no icon form, such as `true`, null or an array holding a string, stop here with
    // one text that names the forms.
    if (!icon_shape(value)) {
        return fail(bridge::invalid_args_text(argument, command, no_icon_form_detail));
    }
    auto image = read_image_value(value, table, argument, command);
    if (!image) {
        return failure_of(image);
    }
    // The first dereference opens the result, the second follows the pointer it holds to the
    // image.
    return image_icon(**image);
}

} // namespace velta::commands::detail
