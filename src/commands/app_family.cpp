/*
 * Answers a page's questions about the application by registering one handler per command, and
 * works out the package type from a marker in the executable. Most handlers turn a constant or a
 * value of the shell's context into JSON. The package type takes three steps: the marker is copied
 * out of memory, its length and stem are checked, and its ending is looked up in a table. The icon
 * handler alone changes shared state: it stores an image in the calling web view's resource table
 * and answers with the id.
 */
#include "commands/app_family.hpp"

#include "commands/image.hpp"

#include <array>
#include <utility>
#include <vector>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;

// The marker is defined in bundle_marker.cpp; every read must come from memory: a read the
// compiler could fold would keep answering "UNK" after a packaging step patched the bytes.
const volatile char* marker_bytes() {
    return bundle_marker_bytes;
}

// 24 characters, which with a three-letter code make the 27 that bundle_type_of asks for.
constexpr std::string_view marker_stem = "__SKIFF_BUNDLE_TYPE_VAR_";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> bundle_types = {{
    {"DEB", "deb"},
    {"RPM", "rpm"},
    {"APP", "appimage"},
    {"MSI", "msi"},
    {"NSS", "nsis"},
}};

} // namespace

std::string bundle_marker() {
    const volatile char* bytes = marker_bytes();
    std::string text;
    // The bound ends the copy even when the array holds no NUL.
    for (std::size_t i = 0; i < bundle_marker_size; ++i) {
        const char c = bytes[i];
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

std::optional<std::string_view> bundle_type_of(std::string_view marker) {
    // The size is compared without the NUL, 28 - 1 = 27, so exactly three letters follow the stem.
    // A marker ending in "DEB" gives "deb"; one ending in "UNK" passes this test but finds no
    // entry below.
    if (marker.size() != bundle_marker_size - 1 || !marker.starts_with(marker_stem)) {
        return std::nullopt;
    }
    const std::string_view ending = marker.substr(marker_stem.size());
    for (const auto& [code, type] : bundle_types) {
        if (ending == code) {
            return type;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> bundle_type() {
    // The marker string is a temporary, yet the returned view outlives it, because it points into
    // the static table of types.
    return bundle_type_of(bundle_marker());
}

AppFamily::AppFamily(bridge::ShellServices& shell) : m_shell(shell) {
    using bridge::RunMode;
    // Several handlers capture `this`, so the family must stay alive and at the same address for
    // as long as its commands can run.
    m_commands
        .add("name", RunMode::immediate,
             [this](Invocation&) { return BridgeAnswer::json(m_shell.context().package.name); })
        .add("version", RunMode::immediate,
             [this](Invocation&) {
                 return BridgeAnswer::json(m_shell.context().package.version.to_string());
             })
        .add("skiff_version", RunMode::immediate,
             [](Invocation&) { return BridgeAnswer::json(shell_framework_version); })
        .add("identifier", RunMode::immediate,
             [this](Invocation&) {
                 return BridgeAnswer::json(m_shell.context().settings.identifier);
             })
        .add("bundle_type", RunMode::immediate,
             [](Invocation&) {
                 const auto type = bundle_type();
                 // A missing type is a successful answer holding JSON null, not a failure.
                 return BridgeAnswer::json(type ? nlohmann::json(*type) : nlohmann::json());
             })
        .add("supports_multiple_windows", RunMode::immediate,
             [](Invocation&) { return BridgeAnswer::json(true); })
        // Not granted to any page; kept so that a grant change needs no code.
        .add("default_window_icon", RunMode::immediate, [this](Invocation& call) -> BridgeAnswer {
            const config::IconView icon = m_shell.context().default_window_icon;
            auto image = std::make_shared<Image>(
                icon.width, icon.height,
                std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()));
            // try_add rather than add: a failing random source then becomes a failure answer for
            // this call instead of ending the process.
            auto id = m_shell.resources().webview(call.webview_label()).try_add(std::move(image));
            if (!id) {
                return failure_of(id);
            }
            return BridgeAnswer::json(*id);
        });
}

std::unique_ptr<bridge::CommandFamily> make_app_family(bridge::ShellServices& shell) {
    return std::make_unique<AppFamily>(shell);
}

} // namespace velta::commands
