#include "host/download.hpp"

#include "host/launcher.hpp"
#include "host/webview.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace velta::host {

namespace {

// The origin an address counts as for downloads: a blob: address's inner one, "null" when it
// has none.
std::string download_origin(std::string_view url) {
    constexpr std::string_view blob = "blob:";
    if (url.size() > blob.size() &&
        std::equal(blob.begin(), blob.end(), url.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
        url.remove_prefix(blob.size());
        if (url.starts_with("blob:")) {
            return "null";
        }
    }
    return webview_origin(url);
}

// One character of UTF-8 text: its code point and length, or nullopt for a byte that does not
// start a well-formed sequence (overlong forms and surrogates included).
struct Decoded {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
};

std::optional<Decoded> decode_utf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80U) {
        return Decoded{first, 1};
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if ((first & 0xE0U) == 0xC0U) {
        length = 2;
        value = first & 0x1FU;
        minimum = 0x80;
    } else if ((first & 0xF0U) == 0xE0U) {
        length = 3;
        value = first & 0x0FU;
        minimum = 0x800;
    } else if ((first & 0xF8U) == 0xF0U) {
        length = 4;
        value = first & 0x07U;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return std::nullopt;
        }
        value = (value << 6U) | (byte(i) & 0x3FU);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return Decoded{value, length};
}

// Characters a file name does without: C0 and C1 controls, DEL, the line and paragraph
// separators, and the direction marks, embeddings, overrides and isolates that can make a name
// read as ending in another extension than it does.
bool dropped_character(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The last component of a path with either separator.
std::string_view last_component(std::string_view name) {
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    return name;
}

// Where the extension starts (its dot), or npos: a dot that is not the first character.
std::size_t extension_start(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// `text` cut to at most `bytes` bytes without splitting a character (the text is UTF-8).
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    return text.substr(0, end);
}

// The longest extension (dot included) kept whole when a long name is cut.
constexpr std::size_t max_kept_extension_bytes = 16;

} // namespace

bool download_allowed(const std::vector<std::string>& own_origins, std::string_view request_url,
                      std::string_view document_url) {
    const auto own = [&](std::string_view url) {
        const std::string origin = download_origin(url);
        return origin != "null" &&
               std::ranges::any_of(own_origins, [&](const std::string& candidate) {
                   return webview_origin(candidate) == origin;
               });
    };
    return own(request_url) && own(document_url);
}

std::string safe_download_name(std::string_view suggested) {
    const std::string_view source = last_component(suggested);
    std::string name;
    for (std::size_t i = 0; i < source.size();) {
        const auto decoded = decode_utf8(source.substr(i));
        if (!decoded) {
            name.push_back('_');
            ++i;
            continue;
        }
        if (!dropped_character(decoded->code_point)) {
            name.append(source.substr(i, decoded->length));
        }
        i += decoded->length;
    }
    const auto first = name.find_first_not_of(".- ");
    name.erase(0, first == std::string::npos ? name.size() : first);
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    if (name.size() > max_download_name_bytes) {
        std::string_view extension;
        if (const auto dot = extension_start(name);
            dot != std::string::npos && name.size() - dot <= max_kept_extension_bytes) {
            extension = std::string_view(name).substr(dot);
        }
        std::string stem(cut_utf8(name, max_download_name_bytes - extension.size()));
        while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) {
            stem.pop_back();
        }
        name = stem.empty() ? std::string(fallback_download_name) + std::string(extension)
                            : stem + std::string(extension);
    }
    if (name.empty()) {
        name = fallback_download_name;
    }
    return name;
}

std::string numbered_download_name(std::string_view name, int number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    const auto dot = extension_start(name);
    if (dot == std::string_view::npos) {
        return std::string(name) + suffix;
    }
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

Result<std::string> create_download_temp(const std::string& folder, std::string_view name) {
    std::string path = folder + "/." + std::string(name) + ".XXXXXX.part";
    const int descriptor = mkostemps(path.data(), 5, O_CLOEXEC);
    if (descriptor < 0) {
        return fail(system_error_text(errno));
    }
    close(descriptor);
    return path;
}

Result<std::string> place_download(const std::string& temp_path, const std::string& folder,
                                   std::string_view name) {
    // The first thousand numbers; a folder that has them all gets an error rather than a loop.
    constexpr int last_number = 1000;
    for (int number = 0; number <= last_number; ++number) {
        std::string target =
            folder + "/" + (number == 0 ? std::string(name) : numbered_download_name(name, number));
        // Moving without replacing: refused with EEXIST when the name is taken.
        if (renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            return target;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return fail(system_error_text(errno));
        }
        // A file system without the no-replace move: a hard link is made only under a free
        // name, then the temporary name goes.
        if (link(temp_path.c_str(), target.c_str()) == 0) {
            unlink(temp_path.c_str());
            return target;
        }
        if (errno != EEXIST) {
            return fail(system_error_text(errno));
        }
    }
    return fail("no free name for " + std::string(name));
}

} // namespace velta::host
