/*
 * Answers the page's questions about paths and well-known directories. The constructor fills the
 * command table with handlers that read their arguments from the call, run a text operation from
 * path_ops and turn its result into a bridge answer. Only resolve_directory needs more: it finds a
 * base directory, adds an optional path to it and runs as a task, whereas the other commands run
 * immediately. A bad argument or a failed operation ends the handler early and becomes the failure
 * the page receives.
 */
#include "commands/path_family.hpp"

#include "bridge/arguments.hpp"
#include "commands/path_ops.hpp"
#include "support/json.hpp"

#include <vector>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;

// Written out by hand and not derived from base_directory_count, so a change to the accepted
// numbers has to be made here as well.
constexpr std::string_view directory_choices = "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "
                                               "11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";

BridgeAnswer answer(const Result<std::string>& result) {
    if (!result) {
        return failure_of(result);
    }
    return BridgeAnswer::json(*result);
}

// Takes the argument as raw JSON in order to word both errors itself. A string or a fraction such
// as 1.5 fails as an invalid type, and an integer that stands for no directory fails as an invalid
// value, with the choices listed.
Result<BaseDirectory> directory_argument(const Invocation& call) {
    auto value = bridge::required_argument<nlohmann::json>(call, "directory");
    if (!value) {
        return failure_of(value);
    }
    if (!value->is_number_integer()) {
        return fail(bridge::invalid_args_text("directory", call.command(),
                                              std::string("invalid type: ") + value->type_name() +
                                                  ", expected an integer"));
    }
    std::optional<BaseDirectory> directory;
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        // The range is checked before the cast because a large unsigned number would turn negative
        // as a signed one: 18446744073709551615 would become -1. Negative input is already signed
        // and takes the other branch.
        if (n <= static_cast<std::uint64_t>(base_directory_count)) {
            directory = base_directory_from_value(static_cast<std::int64_t>(n));
        }
    } else {
        directory = base_directory_from_value(value->get<std::int64_t>());
    }
    if (!directory) {
        return fail(bridge::invalid_args_text("directory", call.command(),
                                              "invalid value: " + write_json_lossy(*value) + ", " +
                                                  std::string(directory_choices)));
    }
    return *directory;
}

// The handler of a command with the one string argument `path`.
template <typename F>
auto with_path(F operation) {
    // The operation is captured by value because the handler stays in the command table after the
    // constructor has returned. It must produce the BridgeAnswer itself, which lets is_absolute
    // answer a boolean while the others wrap a string with `answer`.
    return [operation](Invocation& call) -> BridgeAnswer {
        auto path = bridge::required_argument<std::string>(call, "path");
        if (!path) {
            return failure_of(path);
        }
        return operation(*path);
    };
}

// The counterpart for a list argument, `paths`. Here the operation returns a Result<std::string>
// and the wrapping is done by the handler, so join_paths can be passed directly.
template <typename F>
auto with_paths(F operation) {
    return [operation](Invocation& call) -> BridgeAnswer {
        auto paths = bridge::required_argument<std::vector<std::string>>(call, "paths");
        if (!paths) {
            return failure_of(paths);
        }
        return answer(operation(*paths));
    };
}

} // namespace

// Some handlers capture `this`, so the family must stay at its address once built: in a moved or
// copied object they would still point at the old one. make_path_family keeps it on the heap.
PathFamily::PathFamily(std::string identifier, DirectoryConvention convention,
                       DirectoryEnvironment environment, CurrentDirectory current_directory)
    : m_identifier(std::move(identifier)), m_convention(convention),
      m_environment(std::move(environment)), m_current_directory(std::move(current_directory)) {
    using bridge::RunMode;
    m_commands
        // Reads user-dirs.dirs and may resolve the resource folder on disk.
        .add("resolve_directory", RunMode::task,
             [this](Invocation& call) { return resolve_directory(call); })
        .add("resolve", RunMode::immediate,
             with_paths([this](const std::vector<std::string>& paths) {
                 // `resolve` is given the current directory as well as the paths, while `join`
                 // works on the paths alone.
                 return resolve_paths(paths, m_current_directory);
             }))
        .add("normalize", RunMode::immediate,
             with_path([](const std::string& path) { return answer(normalize_path(path)); }))
        .add("join", RunMode::immediate, with_paths(join_paths))
        .add("dirname", RunMode::immediate,
             with_path([](const std::string& path) { return answer(path_dirname(path)); }))
        .add("extname", RunMode::immediate,
             with_path([](const std::string& path) { return answer(path_extname(path)); }))
        .add("basename", RunMode::immediate,
             [](Invocation& call) -> BridgeAnswer {
                 auto args = bridge::read_arguments(call, bridge::arg<std::string>("path"),
                                                    bridge::optional_arg<std::string>("ext"));
                 if (!args) {
                     return failure_of(args);
                 }
                 const auto& [path, ext] = *args;
                 // The suffix is a view into the string held by `args`, which lives until the
                 // handler returns. Without `ext` it stays empty, which is distinct from an empty
                 // string.
                 std::optional<std::string_view> suffix;
                 if (ext) {
                     suffix = *ext;
                 }
                 return answer(path_basename(path, suffix));
             })
        .add("is_absolute", RunMode::immediate, with_path([](const std::string& path) {
                 return BridgeAnswer::json(path_is_absolute(path));
             }));
}

BridgeAnswer PathFamily::resolve_directory(Invocation& call) const {
    // directory_argument serves as the reader for the first argument, so its own error texts reach
    // the page through `args`.
    auto args =
        bridge::read_arguments(call, directory_argument, bridge::optional_arg<std::string>("path"));
    if (!args) {
        return failure_of(args);
    }
    const auto& [directory, path] = *args;
    auto base = resolve_base_directory(directory, m_convention, m_environment, m_identifier);
    if (!base) {
        return failure_of(base);
    }
    std::string result = std::move(*base);
    if (path) {
        if (directory == BaseDirectory::resource) {
            // A page must not reach outside the application's resources through the path.
            const std::string inside = confine_path(*path);
            // When nothing is left after confining, the resource folder itself is the answer and
            // push_path is not called.
            if (!inside.empty()) {
                result = push_path(std::move(result), inside);
            }
        } else {
            result = push_path(std::move(result), *path);
        }
    }
    // Folder names come from the environment or the disk and need not be UTF-8, but JSON text must
    // be. The check runs on the finished path, so it covers the base directory and the added part
    // together.
    if (!is_valid_utf8(result)) {
        return BridgeAnswer::failure(invalid_utf8_text);
    }
    return BridgeAnswer::json(result);
}

// The shell must already hold its settings, since the identifier is copied from them here. The
// family keeps its own copy and does not refer to the shell afterwards.
std::unique_ptr<bridge::CommandFamily> make_path_family(bridge::ShellServices& shell) {
    return std::make_unique<PathFamily>(shell.context().settings.identifier,
                                        native_directory_convention(),
                                        system_directory_environment(), process_current_directory);
}

} // namespace velta::commands
