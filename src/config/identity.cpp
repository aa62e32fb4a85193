/*
 * Parses the version text and joins it to the fixed package names; text that does not parse gives
 * an error quoting it together with the parser's message.
 */
#include "config/identity.hpp"

namespace velta::config {

Result<PackageIdentity> make_package_identity(std::string_view version_text) {
    auto version = parse_semver(version_text);
    if (!version) {
        return fail("invalid package version `" + std::string(version_text) +
                    "`: " + version.error().message);
    }
    return PackageIdentity{
        .name = "VELTA",
        .version = std::move(*version),
        .authors = "VELTA",
        .description = "VELTA desktop workspace",
        .package_name = "velta-desktop",
    };
}

} // namespace velta::config
