// The path family's operations (fields: three paths separated by NUL). Checked here:
// - normalising a normalised path changes nothing, with one exception the path rules make: a
//   backslash at the end counts as a trailing separator (`a\` keeps it as `a\/`) but does not
//   separate components, so a result that ends in a backslash without the input ending in a
//   separator (`a/\/.` gives `a/\`) gains a `/` when normalised again; that second result is
//   stable;
// - a path confined to a folder and appended to it stays inside that folder;
// - resolving against an absolute directory gives an absolute path.

#include "commands/path_ops.hpp"
#include "fuzz_support.hpp"

#include <string>
#include <vector>

using namespace velta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::fields(fuzz::as_text(data, size), 3);
    const std::vector<std::string> paths(parts.begin(), parts.end());

    for (const std::string_view path : parts) {
        (void)commands::path_components(path);
        (void)commands::path_dirname(path);
        (void)commands::path_extname(path);
        (void)commands::path_basename(path, std::nullopt);
        (void)commands::path_is_absolute(path);
        (void)commands::to_utf8_lossy(path);

        if (auto once = commands::normalize_path(path)) {
            auto twice = commands::normalize_path(*once);
            fuzz::check(twice.has_value(), "a normalised path normalises", *once);
            if (once->ends_with('\\')) {
                fuzz::check_equal("a path normalised twice is stable", *twice,
                                  commands::normalize_path(*twice).value_or("<failed>"));
            } else {
                fuzz::check_equal("normalising a normalised path changes nothing", *once, *twice);
            }
        }

        const std::string inside = commands::push_path("/base", commands::confine_path(path));
        const std::string normalised = commands::plain_normalise(inside);
        fuzz::check(normalised == "/base" || normalised.starts_with("/base/"),
                    "a confined path stays inside its folder", normalised);
    }
    (void)commands::path_basename(parts[0], parts[1]);
    (void)commands::join_paths(paths);
    auto resolved = commands::resolve_paths(
        paths, []() -> Result<std::string> { return std::string("/home/user/work"); });
    if (resolved) {
        fuzz::check(resolved->starts_with('/'), "a resolved path is absolute", *resolved);
    }
    return 0;
}
