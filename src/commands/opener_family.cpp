/*
 * Opens URLs and paths in desktop programs and shows items in the file manager for a page. The two
 * open commands follow one path: read the arguments, work out the scope for this call, test the
 * target and program against it, then pass an argument list to the launcher. Revealing resolves
 * all its paths first and falls back to opening a folder. The scope and path rules use the
 * identifier and settings stored by initialise, so that has to succeed before commands run.
 */
#include "commands/opener_family.hpp"

#include "bridge/arguments.hpp"
#include "bridge/services.hpp"
#include "web/url.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace velta::commands {

namespace {

using bridge::BridgeAnswer;
using bridge::Invocation;

// The view borrows the string's memory, so the optional passed in must outlive it; callers pass a
// member of a local that lives until the launch is over.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return *text;
}

// The canonical absolute form of an existing path, or the system's text.
Result<std::string> canonical_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return fail(host::system_error_text(EINVAL)); // the system would see a shorter path
    }
    // A null buffer makes realpath allocate the result, which is freed below once copied. It
    // resolves links and ".." and fails if the path does not exist, so "/usr/../etc" gives "/etc"
    // when no link is involved.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return fail(host::system_error_text(errno));
    }
    std::string out(resolved);
    std::free(resolved); // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
    return out;
}

// The `url` or `path` argument and the optional `with`.
struct Target {
    std::string text;
    std::optional<std::string> with;
};

// Both open commands read the same pair; only the name of the first argument differs, and it is
// required while `with` may be absent.
Result<Target> target_arguments(const Invocation& call, std::string_view name) {
    auto args = bridge::read_arguments(call, bridge::arg<std::string>(name),
                                       bridge::optional_arg<std::string>("with"));
    if (!args) {
        return failure_of(args);
    }
    auto& [text, with] = *args;
    return Target{.text = std::move(text), .with = std::move(with)};
}

// A named program must be a plain argument too: it becomes argv[0].
bool launchable(std::string_view target, std::optional<std::string_view> with) {
    // Without a program only the target has to pass.
    const auto program = launch_program(with);
    return launchable_argument(target) && (!program || launchable_argument(*program));
}

} // namespace

bool opens_outside(std::string_view url) {
    const auto parsed = web::parse_url(url);
    if (!parsed) {
        return false;
    }
    const std::string& scheme = parsed->scheme;
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// The commands registered here capture `this`, so the family must stay at one address while they
// can be called. The directories are still incomplete: the identifier is filled in by initialise.
OpenerFamily::OpenerFamily(std::shared_ptr<host::Launcher> launcher,
                           DirectoryEnvironment environment)
    : m_launcher(std::move(launcher)) {
    m_directories.convention = native_directory_convention();
    m_directories.environment = std::move(environment);
    using bridge::RunMode;
    // Each waits for a child process or the file manager.
    m_commands.add("open_url", RunMode::task, [this](Invocation& call) { return open_url(call); })
        .add("open_path", RunMode::task, [this](Invocation& call) { return open_path(call); })
        .add("reveal_item_in_dir", RunMode::task,
             [this](Invocation& call) { return reveal_item_in_dir(call); });
}

Result<void> OpenerFamily::initialise(bridge::ShellServices& shell) {
    const config::AppSettings& settings = shell.context().settings;
    m_directories.identifier = settings.identifier;
    const auto entry = settings.plugins.find(std::string(opener_family_name));
    // An application with no entry for this family passes null, leaving read_opener_settings to
    // decide the result. On failure m_settings keeps its earlier value.
    auto read = read_opener_settings(entry == settings.plugins.end() ? nullptr : &entry->second);
    if (!read) {
        return failure_of(read);
    }
    m_settings = *read;
    return {};
}

// Worked out anew for each call, because the scope depends on the call. Each entry is converted
// with m_directories, which must already hold the identifier.
Result<OpenerScope> OpenerFamily::scope(const Invocation& call) const {
    const bridge::acl::ScopeConverter<OpenerScopeEntry> convert =
        [this](const bridge::acl::AclValue& value) {
            return convert_opener_entry(value, m_directories);
        };
    return bridge::acl::effective_scope(call, opener_family_name, convert);
}

BridgeAnswer OpenerFamily::open_url(Invocation& call) const {
    auto target = target_arguments(call, "url");
    if (!target) {
        return failure_of(target);
    }
    auto scope = this->scope(call);
    if (!scope) {
        return failure_of(scope);
    }
    const auto with = view(target->with);
    // The glob decides what the page may open; the launcher takes its argument without "--",
    // so what it could read as an option or mangle is refused the same way.
    if (!url_allowed(*scope, target->text, with) || !launchable(target->text, with)) {
        return BridgeAnswer::failure(url_refused_text(target->text, with));
    }
    return launch(target->text, with);
}

BridgeAnswer OpenerFamily::open_path(Invocation& call) const {
    auto target = target_arguments(call, "path");
    if (!target) {
        return failure_of(target);
    }
    auto scope = this->scope(call);
    if (!scope) {
        return failure_of(scope);
    }
    const auto with = view(target->with);
    // The scope is tested on the path as the page wrote it, before any "./" is added, so patterns
    // are matched against that text. For "-notes.txt" the test sees that name and the launcher
    // gets "./-notes.txt".
    if (!path_allowed(*scope, target->text, with, m_settings.literal_leading_dot)) {
        return BridgeAnswer::failure(path_refused_text(target->text, with));
    }
    // The same file, in a form the launcher cannot take for an option.
    const std::string argument = target->text.starts_with('-') ? "./" + target->text : target->text;
    // Tested on the form that will be launched, though the refusal quotes the page's own text.
    if (!launchable(argument, with)) {
        return BridgeAnswer::failure(path_refused_text(target->text, with));
    }
    return launch(argument, with);
}

BridgeAnswer OpenerFamily::reveal_item_in_dir(Invocation& call) const {
    auto paths = bridge::required_argument<std::vector<std::string>>(call, "paths");
    if (!paths) {
        return failure_of(paths);
    }
    std::vector<std::string> canonical;
    std::vector<std::string> uris;
    // Every path is resolved before anything is shown, so one that is missing or cannot become a
    // URL fails the whole call with no window opened.
    for (const std::string& path : *paths) {
        auto resolved = canonical_path(path);
        if (!resolved) {
            return failure_of(resolved);
        }
        auto uri = file_url_from_path(*resolved);
        if (!uri) {
            return failure_of(uri);
        }
        canonical.push_back(std::move(*resolved));
        uris.push_back(std::move(*uri));
    }
    // An empty list succeeds without calling the launcher, and the fallback below can rely on a
    // first element.
    if (canonical.empty()) {
        return BridgeAnswer::json(nullptr);
    }
    auto shown = m_launcher->show_items(uris);
    if (!shown) {
        return failure_of(shown);
    }
    // A failed call was answered above; any outcome other than `shown` goes on to the fallback.
    if (*shown == host::ShowItemsOutcome::shown) {
        return BridgeAnswer::json(nullptr);
    }
    // No file manager to select the items: at least show where the first one is.
    auto parent = parent_folder(canonical.front());
    if (!parent) {
        return failure_of(parent);
    }
    // Uses the default program, as no `with` applies. For /a/x.txt and /b/y.txt only /a is opened.
    return launch(*parent, std::nullopt);
}

BridgeAnswer OpenerFamily::launch(std::string_view target,
                                  std::optional<std::string_view> with) const {
    const auto program = launch_program(with);
    // The target and program become separate arguments here, and the first element is the file
    // actually run: the named program or a launcher that is given it, depending on the platform.
    const std::vector<std::string> argv = open_command(native_launch_platform(), target, program);
    auto ran = m_launcher->run(argv);
    if (!ran) {
        // ENOENT means the program to run was not found. It is blamed on the page's `with` only if
        // that program is argv[0]; if a launcher stands there, the launcher is what is missing and
        // the system's text is used.
        if (program && ran.error() == ENOENT && argv.front() == *program) {
            return BridgeAnswer::failure("unknown program " + std::string(*program));
        }
        return BridgeAnswer::failure(host::system_error_text(ran.error()));
    }
    // The program started but reported failure, which is a different case from not starting: the
    // text is built from the command and its outcome.
    if (!ran->success()) {
        return BridgeAnswer::failure(launcher_failed_text(argv, *ran));
    }
    return BridgeAnswer::json(nullptr);
}

// The system's directory environment is passed in here, while the constructor accepts any other,
// so the family can be built with different directories.
std::unique_ptr<bridge::CommandFamily>
make_opener_family(std::shared_ptr<host::Launcher> launcher) {
    return std::make_unique<OpenerFamily>(std::move(launcher), system_directory_environment());
}

} // namespace velta::commands
