/*
 * Builds the text that opening a target needs: the program to run, its argument vector, the file
 * URL or parent folder of a path, and the message for a failed run. Nothing here starts a process
 * or reads the disk. The program a call names goes through launch_program first and its result
 * into open_command, while launchable_argument is a separate check for targets passed without a
 * "--" before them.
 */
#include "commands/opener_launch.hpp"

#include "commands/path_ops.hpp"

#include <array>

namespace velta::commands {

LaunchPlatform native_launch_platform() {
#ifdef __APPLE__
    return LaunchPlatform::macos;
#else
    return LaunchPlatform::freedesktop;
#endif
}

std::optional<std::string_view> launch_program(std::optional<std::string_view> with) {
    // An empty `with` compares unequal to the text and is returned as it is, so both cases reach
    // open_command as the default handler. The returned view still points into the caller's
    // string.
    if (with == "inAppBrowser") {
        return std::nullopt;
    }
    return with;
}

std::vector<std::string> open_command(LaunchPlatform platform, std::string_view target,
                                      std::optional<std::string_view> program) {
    switch (platform) {
    case LaunchPlatform::macos:
        if (program) {
            return {"/usr/bin/open", "-a", std::string(*program), "--", std::string(target)};
        }
        return {"/usr/bin/open", "--", std::string(target)};
    case LaunchPlatform::freedesktop:
        // The named program gets the target as its only argument with no "--" before it, which is
        // why a leading "-" matters to launchable_argument.
        if (program) {
            return {std::string(*program), std::string(target)};
        }
        return {"xdg-open", std::string(target)};
    }
    return {};
}

bool launchable_argument(std::string_view target) {
    if (target.starts_with('-') || !is_valid_utf8(target)) {
        return false;
    }
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto byte = static_cast<unsigned char>(target[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
        // In valid UTF-8, U+0080 to U+009F are exactly C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < target.size()) {
            // U+0085, stored as C2 85, is refused here, while U+00A0, stored as C2 A0, passes. The
            // UTF-8 check above has to come first, since only then is C2 sure to start a two-byte
            // character.
            const auto next = static_cast<unsigned char>(target[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return false;
            }
        }
    }
    return true;
}

std::string launcher_failed_text(const std::vector<std::string>& argv,
                                 const host::ChildStatus& status) {
    std::string command;
    for (const std::string& argument : argv) {
        if (!command.empty()) {
            command.push_back(' ');
        }
        command.push_back('"');
        for (const char c : argument) {
            if (c == '"' || c == '\\') {
                command.push_back('\\');
            }
            command.push_back(c);
        }
        command.push_back('"');
    }
    return "Launcher " + command + " failed with " + status.text();
}

Result<std::string> file_url_from_path(std::string_view path) {
    if (!path.starts_with('/')) {
        return fail("Failed to convert path to file:// url");
    }
    constexpr std::string_view kept = "-._~!$&'()*+,;=:@/";
    constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string url = "file://";
    url.reserve(url.size() + path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                  (byte >= '0' && byte <= '9');
        if (alphanumeric || kept.find(c) != std::string_view::npos) {
            url.push_back(c);
        } else {
            // The high four bits pick the first digit and the low four the second, so a space
            // (0x20) becomes %20. "%", "?" and "#" are encoded too; left alone they would read as
            // an escape, a query or a fragment.
            url.push_back('%');
            url.push_back(hex[byte >> 4U]);
            url.push_back(hex[byte & 0x0FU]);
        }
    }
    return url;
}

Result<std::string> parent_folder(std::string_view path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) {
        trimmed.remove_suffix(1);
    }
    const std::size_t slash = trimmed.rfind('/');
    if (trimmed == "/" || trimmed.empty() || slash == std::string_view::npos) {
        return fail("Path doesn't have a parent: " + std::string(path));
    }
    // "/usr/lib/" is trimmed to "/usr/lib" and gives "/usr". In "/etc" the slash is at 0 and
    // cutting there would leave nothing, so the slash itself is kept.
    return std::string(slash == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, slash));
}

} // namespace velta::commands
