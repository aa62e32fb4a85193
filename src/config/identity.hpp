#pragma once

#include "support/error.hpp"
#include "support/semver.hpp"

#include <string>

namespace velta::config {

// The package's name and version, as the page reads them and the standard menu shows them.
struct PackageIdentity {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Fails when the version text is not a semantic version.
Result<PackageIdentity> make_package_identity(std::string_view version_text = "0.1.0");

} // namespace velta::config
