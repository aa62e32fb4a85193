/*
 * Splits paths into typed components and answers from that split: normalising, confining, and the
 * dirname, extension and basename answers all begin there. The components are views into the
 * caller's text, which must stay alive while they are used. Joining and resolving build one long
 * text first and normalise it once at the end. One UTF-8 decoder serves both the check that path
 * answers pass on the way out and the lossy replacement used for basenames.
 */
#include "commands/path_ops.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace velta::commands {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool ends_with_separator(std::string_view text) {
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// The length of the well-formed UTF-8 sequence at `i`, or 0 with `consumed` set to the length
// of the maximal subpart that is not one (at least 1).
std::size_t sequence_at(std::string_view text, std::size_t i, std::size_t& consumed) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The caller must keep `i` inside the text, since the lead byte is read unchecked; later bytes
    // are checked against the end.
    const unsigned char lead = byte(i);
    consumed = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // These bounds hold for the second byte alone, and some lead bytes narrow them: E0 80 fails
    // because 80 is below A0, with `consumed` still 1.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0; // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F; // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F; // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) {
            return 0;
        }
        const unsigned char b = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            return 0;
        }
        // Counts the bytes that fitted so far: E2 82 followed by 'b' fails at the third byte with
        // `consumed` at 2, so the pair becomes one replacement.
        consumed = k + 1;
    }
    return length;
}

// The text without its last component; "/" keeps its root, a single name leaves "".
void pop_component(std::string& text) {
    if (text.empty() || text == "/") {
        return;
    }
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        text.clear();
    } else if (slash == 0) {
        text.resize(1);
    } else {
        text.resize(slash);
    }
}

Result<std::string> utf8_answer(std::string text) {
    if (!is_valid_utf8(text)) {
        return fail(std::string(invalid_utf8_text));
    }
    return text;
}

std::optional<std::string_view> last_name(std::string_view path) {
    const auto components = path_components(path);
    // The root, a lone dot or a final `..` gives no name. "a/b/" and "a/b/." both give "b", as the
    // split drops what follows it.
    if (components.empty() || components.back().kind != PathComponent::Kind::name) {
        return std::nullopt;
    }
    return components.back().text;
}

} // namespace

std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<PathComponent> components;
    std::size_t i = 0;
    const bool absolute = path.starts_with('/');
    if (absolute) {
        components.push_back({PathComponent::Kind::root, path.substr(0, 1), 0});
        i = 1;
    }
    while (i < path.size()) {
        // Without a further '/', find gives npos and the minimum is the text's end; `i` then steps
        // past it and the loop stops.
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, end - i);
        if (part == ".") {
            // "./a" keeps its dot, while "a/./b" and "/./a" lose theirs.
            if (!absolute && components.empty()) {
                components.push_back({PathComponent::Kind::current, part, i});
            }
        } else if (part == "..") {
            components.push_back({PathComponent::Kind::parent, part, i});
        } else if (!part.empty()) {
            components.push_back({PathComponent::Kind::name, part, i});
        }
        i = end + 1;
    }
    return components;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t consumed = 0;
        const std::size_t length = sequence_at(text, i, consumed);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t consumed = 0;
        const std::size_t length = sequence_at(text, i, consumed);
        if (length == 0) {
            out.append(replacement);
            i += consumed;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string plain_normalise(std::string_view path) {
    std::string text;
    for (const PathComponent& component : path_components(path)) {
        switch (component.kind) {
        case PathComponent::Kind::root:
            text = "/";
            break;
        case PathComponent::Kind::current:
            break;
        case PathComponent::Kind::parent:
            // With nothing to remove, `..` vanishes: "../a" gives "a" and "/../a" gives "/a".
            pop_component(text);
            break;
        case PathComponent::Kind::name:
            if (!text.empty() && !ends_with_separator(text)) {
                text.push_back('/');
            }
            text.append(component.text);
            break;
        }
    }
    return text;
}

Result<std::string> normalize_path(std::string_view path) {
    std::string result = plain_normalise(path);
    if (result.empty()) {
        // Plain normalising empties both ".." and ".", so these two exact inputs are answered as
        // written; "a/.." still gives "" below.
        if (path == "..") {
            return std::string("..");
        }
        if (path == ".") {
            return std::string(".");
        }
        // "./", "a/../" and the like: the trailing separator stays, but the answer must stay
        // relative, not become the root.
        if (ends_with_separator(path)) {
            return utf8_answer("./");
        }
        return utf8_answer(std::move(result));
    }
    // The split dropped the trailing separator, so it is put back: "a/../b/" gives "b/". The root
    // already ends with one and gets no second.
    if (ends_with_separator(path) && !result.ends_with('/')) {
        result.push_back('/');
    }
    return utf8_answer(std::move(result));
}

Result<std::string> join_paths(const std::vector<std::string>& paths) {
    std::string joined;
    for (const std::string& element : paths) {
        // Without this skip an empty first element would add a lone '/' and make a relative answer
        // absolute.
        if (element.empty()) {
            continue;
        }
        // An absolute element does not restart the path here, unlike in resolve_paths: "a" and
        // "/b" join to "a/b".
        joined.append(element);
        if (!ends_with_separator(element)) {
            joined.push_back('/');
        }
    }
    std::string result = plain_normalise(joined);
    if (result.empty()) {
        result = ".";
    }
    return utf8_answer(std::move(result));
}

Result<std::string> process_current_directory() {
    std::string buffer(256, '\0');
    // ERANGE means the path did not fit, so the buffer doubles from 256 to 512 and onward; another
    // error ends the loop as a failure.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return fail(std::generic_category().message(errno));
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

Result<std::string> resolve_paths(const std::vector<std::string>& paths,
                                  const CurrentDirectory& current) {
    auto directory = current();
    if (!directory) {
        return fail("failed to read current dir: " + directory.error().message);
    }
    std::string text = std::move(*directory);
    for (const std::string& element : paths) {
        // An absolute element discards all before it. From "/w", the elements "a" and "../b" build
        // "/w/a/../b", which is normalised to "/w/b".
        text = push_path(std::move(text), element);
    }
    return utf8_answer(plain_normalise(text));
}

Result<std::string> path_dirname(std::string_view path) {
    const auto components = path_components(path);
    if (components.empty() || components.back().kind == PathComponent::Kind::root) {
        return fail("path does not have a parent");
    }
    // A lone name, dot or `..` has an empty parent, which is an answer and not a failure.
    if (components.size() == 1) {
        return std::string();
    }
    // The text up to the end of the component before the last, as written: inner repeated
    // separators stay, trailing ones and dropped dots go.
    const PathComponent& before = components[components.size() - 2];
    // For "a//b//c/" the component before the last is "b" at offset 3, so the first 4 characters,
    // "a//b", are the answer.
    return utf8_answer(std::string(path.substr(0, before.offset + before.text.size())));
}

Result<std::string> path_extname(std::string_view path) {
    const auto name = last_name(path);
    if (!name) {
        return fail("path does not have an extension");
    }
    const std::size_t dot = name->rfind('.');
    // No dot, or only the leading dot of a hidden name.
    if (dot == std::string_view::npos || dot == 0) {
        return fail("path does not have an extension");
    }
    // "a.tar.gz" gives "gz", and "a." gives an empty extension, which succeeds.
    const std::string_view extension = name->substr(dot + 1);
    if (!is_valid_utf8(extension)) {
        return fail("path does not have an extension");
    }
    return std::string(extension);
}

Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext) {
    const auto name = last_name(path);
    if (!name) {
        return fail("path does not have a basename");
    }
    std::string text = to_utf8_lossy(*name);
    // The suffix is compared after the replacement and needs no dot: "a.txt" without ".txt" is
    // "a", without "txt" it is "a.".
    if (ext && text.ends_with(*ext)) {
        text.resize(text.size() - ext->size());
    }
    return text;
}

bool path_is_absolute(std::string_view path) {
    return path.starts_with('/');
}

std::string push_path(std::string base, std::string_view path) {
    if (path.starts_with('/')) {
        return std::string(path);
    }
    // An empty base gets no slash, which would turn a relative path into an absolute one.
    if (!base.empty() && !base.ends_with('/')) {
        base.push_back('/');
    }
    base.append(path);
    return base;
}

std::string confine_path(std::string_view path) {
    std::string out;
    for (const PathComponent& component : path_components(path)) {
        std::string_view part;
        switch (component.kind) {
        case PathComponent::Kind::root:
            part = "_root_";
            break;
        case PathComponent::Kind::current:
            continue;
        case PathComponent::Kind::parent:
            // `..` is not resolved against the name before it: "/a/../b" gives "_root_/a/_up_/b".
            part = "_up_";
            break;
        case PathComponent::Kind::name:
            part = component.text;
            break;
        }
        if (!out.empty()) {
            out.push_back('/');
        }
        out.append(part);
    }
    return out;
}

} // namespace velta::commands
