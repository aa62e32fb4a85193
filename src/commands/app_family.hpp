#pragma once

// The `app` family: what the page may ask about the application (name, version, identifier,
// packaging). Commands are listed in README.md.

#include "bridge/acl/catalogue.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/services.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velta::commands {

inline constexpr std::string_view app_family_name = "app";

// The version of the shell framework the page's bridge scripts speak.
inline constexpr std::string_view shell_framework_version = "2.11.5";

// The packaging marker's 27 bytes and NUL, in read-only data. A packaging step finds them in the
// executable and overwrites the last three letters in place (DEB, RPM, APP, MSI or NSS).
inline constexpr std::size_t bundle_marker_size = 28;
extern "C" const char bundle_marker_bytes[bundle_marker_size];

// The packaging marker as it stands in this executable's read-only data (a packaging step may
// have overwritten its last three letters), read up to its first NUL.
std::string bundle_marker();

// The package type a marker names: "deb", "rpm", "appimage", "msi" or "nsis"; nullopt for the
// unchanged marker or anything else.
std::optional<std::string_view> bundle_type_of(std::string_view marker);

// bundle_type_of(bundle_marker()).
std::optional<std::string_view> bundle_type();

class AppFamily final : public bridge::TableFamily {
public:
    explicit AppFamily(bridge::ShellServices& shell);
    [[nodiscard]] std::string_view name() const override { return app_family_name; }

private:
    bridge::ShellServices& m_shell;
};

// The family's permission vocabulary, `core:app`: what a page may be granted by default, and the
// further commands a grant can name.
inline bridge::acl::FamilyVocabulary app_vocabulary() {
    return {"core:app",
            {"app_hide", "app_show", "bundle_type", "default_window_icon",
             "fetch_data_store_identifiers", "identifier", "name", "register_listener",
             "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
             "supports_multiple_windows", "skiff_version", "version"},
            {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "skiff_version", "version"}};
}

std::unique_ptr<bridge::CommandFamily> make_app_family(bridge::ShellServices& shell);

} // namespace velta::commands
