#pragma once

// The `image` family: RGBA images the page creates and reads back, held in the calling web
// view's resource table.

#include "bridge/acl/catalogue.hpp"
#include "bridge/command.hpp"
#include "bridge/family.hpp"
#include "bridge/services.hpp"

#include <memory>
#include <string_view>

namespace velta::commands {

inline constexpr std::string_view image_family_name = "image";

// The answer of `from_bytes` and `from_path`.
inline constexpr std::string_view image_decoding_refusal =
    "this command decodes PNG or ICO files, which needs image-decoding support that this shell "
    "does not include";

class ImageFamily final : public bridge::TableFamily {
public:
    explicit ImageFamily(bridge::ShellServices& shell);
    [[nodiscard]] std::string_view name() const override { return image_family_name; }

private:
    bridge::ShellServices& m_shell;
};

// The family's permission vocabulary, `core:image`. Every command granted by default.
inline bridge::acl::FamilyVocabulary image_vocabulary() {
    return bridge::acl::granted_by_default("core:image",
                                           {"from_bytes", "from_path", "new", "rgba", "size"});
}

std::unique_ptr<bridge::CommandFamily> make_image_family(bridge::ShellServices& shell);

} // namespace velta::commands
