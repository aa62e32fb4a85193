// The opener family behind a real Bridge and the real grant check: what the page receives and
// what reached the launcher (a recording one) for each call.

#include "../bridge/bridge_fixture.hpp"
#include "../host/recording_launcher.hpp"
#include "bridge/acl/access_control.hpp"
#include "commands/opener_family.hpp"
#include "commands/vocabularies.hpp"
#include "config/context.hpp"
#include "environment_fixture.hpp"
#include "test_support/bridge_call.hpp"
#include "test_support/null_services.hpp"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velta::commands::testing {
namespace {

using bridge::acl::AccessControl;
using bridge::acl::AclValue;
using nlohmann::json;
using Argv = std::vector<std::string>;
using Map = AclValue::Map;
using host::testing::RecordingLauncher;
using test_support::Answer;

// Builds the shared test context and puts the given JSON under the "opener" plugin key. A null
// argument leaves the plugin settings as the test inputs made them, which is how the callers ask
// for the family's defaults.
config::AppContext context_with(const json& opener_settings) {
    auto context = *config::build_context(test_support::test_inputs());
    // Null means "no entry given" here, so a test cannot store an explicit null as the opener's
    // settings through this helper.
    if (!opener_settings.is_null()) {
        context.settings.plugins["opener"] = opener_settings;
    }
    return context;
}

// What the family may use of the shell: only the context; every web view is in `main`.
class ContextOnly final : public test_support::NullServices {
public:
    ContextOnly(host::Host& host, config::AppContext context)
        : NullServices(host, std::move(context)) {}
    [[nodiscard]] std::optional<std::string>
    window_of_webview(const std::string& /*label*/) const override {
        // This must agree with the window pattern in local_access and with the window_of callback
        // in OpenerShell, which both say "main" as well.
        return "main";
    }
};

// An environment in which HOME is the one variable set and the other lookups find nothing. Base
// directories in scope entries then resolve the same way on each machine: $HOME/docs becomes
// /home/u/docs whoever runs the test.
DirectoryEnvironment home_only() {
    DirectoryEnvironment environment;
    environment.variable = [](std::string_view name) -> std::optional<std::string> {
        return name == "HOME" ? std::optional<std::string>("/home/u") : std::nullopt;
    };
    environment.user_database_home = [] { return std::optional<std::string>(); };
    environment.executable = [] { return std::optional<std::string>(); };
    environment.platform_temp = [] { return std::optional<std::string>(); };
    return environment;
}

// The program's own grant table: the workspace may open its four kinds of link.
std::shared_ptr<AccessControl> program_access() {
    // The grants come from the settings of the test context, checked against the families' command
    // vocabularies with the test commands left out. The value() call throws if the table cannot be
    // built, so a broken table fails the test at once.
    return bridge::acl::build_access_control(
               context_with(nullptr).settings,
               commands::family_vocabularies(bridge::acl::TestCommands::excluded))
        .value();
}

// A table that grants all three commands to the local page, with the given family scope.
std::shared_ptr<AccessControl> local_access(std::vector<AclValue> allow,
                                            std::vector<AclValue> deny = {}) {
    // The table is written by hand, so a test decides the scope alone. The three commands share
    // one entry, and the allow and deny lists belong to the family as a whole and not to a single
    // command.
    bridge::acl::GrantTable table;
    bridge::acl::GrantEntry entry;
    // Without a pattern that fits the "main" window the grant would not cover the calls made by
    // OpenerShell, and the tests would see an access refusal instead of the opener's own answer.
    entry.window_patterns = {"main"};
    for (const char* command : {"open_url", "open_path", "reveal_item_in_dir"}) {
        // The key is the full command name as it travels over the bridge. It has to be spelled
        // exactly as OpenerShell::call spells it, prefix and bar included.
        table.allowed[std::string("plugin:opener|") + command] = {entry};
    }
    table.family_scopes["opener"] = bridge::acl::Scope{std::move(allow), std::move(deny)};
    // The origin rules still come from the ordinary settings; only the grants and the scope are
    // replaced.
    auto rules = bridge::acl::OriginRules::from_settings(context_with(nullptr).settings).value();
    return AccessControl::create(std::move(table), std::move(rules));
}

// Sets up the opener family, the grant check and a bridge around a recording launcher. A test
// sends a call, waits for the answer and then reads from the launcher what would have been
// started. The launcher's preset results let a test play a failing program or a desktop without a
// file manager.
class OpenerShell {
public:
    // Without arguments this is the program's own grant table with default opener settings. Tests
    // about the scope itself pass a table from local_access and then have to call through local().
    explicit OpenerShell(std::shared_ptr<AccessControl> access = program_access(),
                         const json& settings = nullptr)
        : m_services(m_host, context_with(settings)), m_access(std::move(access)) {
        // The family shares the launcher with the test, so results set on it after construction
        // still apply to later calls.
        auto family = std::make_unique<OpenerFamily>(launcher, home_only());
        // Settings are read here, before the family joins the registry. A bad setting therefore
        // surfaces as an exception from the constructor; the test that wants to see the error text
        // calls initialise directly instead.
        if (auto started = family->initialise(m_services); !started) {
            throw std::runtime_error(started.error().message);
        }
        (void)m_families.add(std::move(family));
        // The bridge is built last because it takes the registry, which by now holds the family.
        // The optional makes this late construction possible. The evaluate callback does nothing,
        // since these tests read the answers and no script.
        m_bridge.emplace(bridge::testing::test_key, m_families,
                         bridge::acl::make_access_check(m_access),
                         bridge::WebviewAccess{.window_of = [](const std::string&)
                                                   -> std::optional<std::string> { return "main"; },
                                               .evaluate = [](const std::string&, std::string) {}},
                         m_host, m_pool);
    }
    // Members are destroyed in reverse order, so the bridge and the families go before the pool.
    // Shutting the pool down first keeps a worker from running a command on objects that are
    // already gone.
    ~OpenerShell() { m_pool.shutdown(); }
    // The services and the bridge are constructed from this object's own members, so a copy would
    // be left tied to the members of the original.
    OpenerShell(const OpenerShell&) = delete;
    OpenerShell& operator=(const OpenerShell&) = delete;

    // Sends one command as the page would and returns its answer. The default origin is the
    // workspace's, which is what the table from program_access grants to.
    Answer call(std::string_view command, const json& args,
                const std::string& origin = "https://velta.app") {
        // The last argument is how the helper waits: it blocks until the pool has no work left. By
        // the time the answer is returned the launcher's records are complete and can be compared
        // without a race.
        return test_support::call_bridge(
            *m_bridge,
            test_support::call_request("plugin:opener|" + std::string(command), args,
                                       bridge::testing::test_key, origin),
            [this] { m_pool.wait_idle(); });
    }
    // The same call from the origin of the local page, the one that the grants made by
    // local_access apply to.
    Answer local(std::string_view command, const json& args) {
        return call(command, args, "skiff://localhost");
    }

    // Public so that tests can preset run_result and show_result before a call and read runs() and
    // shown() after it. A default initialiser fills it before the constructor body hands it to the
    // family.
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();

private:
    // Declared first because the services below are constructed from it; members are initialised
    // in declaration order, whatever the order in the constructor's list.
    bridge::testing::FakeHost m_host;
    ContextOnly m_services;
    std::shared_ptr<AccessControl> m_access;
    TaskPool m_pool{2};
    bridge::FamilyRegistry m_families;
    std::optional<bridge::Bridge> m_bridge;
};

// Checks both that the call failed and that its error is exactly the given text. It says nothing
// about the launcher, so the tests check separately that nothing was started. The local flag
// selects the origin and must match the table the shell was built with.
void expect_refused(OpenerShell& shell, std::string_view command, const json& args,
                    const std::string& text, bool local = false) {
    const Answer answer = local ? shell.local(command, args) : shell.call(command, args);
    EXPECT_FALSE(answer.ok) << args;
    EXPECT_EQ(answer.value, text) << args;
}

TEST(OpenerOpenUrl, AWorkspaceLinkReachesTheLauncherAsOneUnchangedArgument) {
    OpenerShell shell;
    // The URL holds escapes, a query, an ampersand and a fragment: characters that would change if
    // it were decoded, encoded again or passed through a shell.
    const std::string url = "https://velta.app/docs/a%20b/page.html?q=x&y=%C3%A9#part-2";
    const Answer answer = shell.call("open_url", {{"url", url}});
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    // One run with two arguments: the program and the URL byte for byte. The empty shown() list
    // below proves that the file manager was left out of it.
    EXPECT_EQ(shell.launcher->runs(), (std::vector<Argv>{{"xdg-open", url}}));
    EXPECT_TRUE(shell.launcher->shown().empty());
    for (const char* other : {"mailto:a@velta.app", "tel:+15550100", "http://velta.app/"}) {
        EXPECT_TRUE(shell.call("open_url", {{"url", other}}).ok) << other;
    }
    // The first link and the three from the loop make four runs, so each of the other schemes was
    // launched once too.
    EXPECT_EQ(shell.launcher->runs().size(), 4U);
}

TEST(OpenerOpenUrl, RefusedUrlsLaunchNothing) {
    OpenerShell shell;
    struct Case {
        json args;
        std::string text;
    };
    const Case cases[] = {
        {{{"url", "HTTPS://velta.app/docs?q=1#f"}},
         "Not allowed to open url HTTPS://velta.app/docs?q=1#f"},
        {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
        {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
        {{{"url", "https://velta.app/"}, {"with", "firefox"}},
         "Not allowed to open url https://velta.app/ with firefox"},
        {{{"url", "https://velta.app/"}, {"with", "inAppBrowser"}},
         "Not allowed to open url https://velta.app/ with inAppBrowser"},
        // Inside the glob, but not something to hand to the launcher.
        {{{"url", "https://velta.app/\u0001"}}, "Not allowed to open url https://velta.app/\u0001"},
        {{{"url", "https://velta.app/a\nb"}}, "Not allowed to open url https://velta.app/a\nb"},
        {{{"url", "https://velta.app/\u007f"}}, "Not allowed to open url https://velta.app/\u007f"},
        {{{"url", "https://velta.app/\u0085"}}, "Not allowed to open url https://velta.app/\u0085"},
    };
    for (const Case& c : cases) {
        expect_refused(shell, "open_url", c.args, c.text);
    }
    // Checked once after the loop: a launch by one of the rows would leave a record here.
    EXPECT_TRUE(shell.launcher->runs().empty());
}

TEST(OpenerOpenUrl, DashesAndControlsAreRefusedEvenWhereTheScopeAdmitsEverything) {
    // The scope admits any URL with or without a program. A refusal in this test can therefore
    // come only from the check on the text that is about to become an argument.
    OpenerShell shell(local_access({Map{{"url", "*"}, {"app", true}}}));
    // The first three start with a dash, which a launcher could read as an option. The last has a
    // tab in the middle, so the check has to look at the whole text and not just its start.
    for (const char* url : {"-h", "--help", "-https://velta.app", "x\ty"}) {
        expect_refused(shell, "open_url", {{"url", url}},
                       std::string("Not allowed to open url ") + url, true);
    }
    // The program becomes argv[0]: it must be plain text too.
    expect_refused(shell, "open_url", {{"url", "x:y"}, {"with", "a\nb"}},
                   "Not allowed to open url x:y with a\nb", true);
    EXPECT_TRUE(shell.launcher->runs().empty());
    // These two calls mark where the refusal ends. A dash after the first character is fine, as in
    // "x:-y".
    EXPECT_TRUE(shell.local("open_url", {{"url", "x:-y"}, {"with", "firefox"}}).ok);
    EXPECT_TRUE(shell.local("open_url", {{"url", "x:y"}, {"with", "inAppBrowser"}}).ok);
    // "firefox" became the program itself, whereas "inAppBrowser" passed the scope as a program
    // name but ended in the ordinary xdg-open command.
    EXPECT_EQ(shell.launcher->runs(),
              (std::vector<Argv>{{"firefox", "x:-y"}, {"xdg-open", "x:y"}}));
}

TEST(OpenerOpenUrl, LauncherFailures) {
    const std::string url = "https://velta.app/a?b#c";
    struct Case {
        const char* name;
        // The outer success means that the program was started and holds its wait status; the
        // error side holds an errno value for a program that could not be started at all.
        std::expected<host::ChildStatus, int> result;
        json args;
        std::string text;
    };
    // In a wait status the exit code sits in the second byte and the signal in the low bits: 3 <<
    // 8 is 768 and reads as exit status 3, while a plain 9 reads as signal 9. ENOENT has two
    // texts: the system's own when the default launcher is missing, and "unknown program firefox"
    // when the page chose the program. EACCES keeps the system text even with a named program.
    const Case cases[] = {
        {"exit 3",
         host::ChildStatus{3 << 8},
         {{"url", url}},
         R"(Launcher "xdg-open" "https://velta.app/a?b#c" failed with exit status: 3)"},
        {"killed",
         host::ChildStatus{9},
         {{"url", url}},
         R"(Launcher "xdg-open" "https://velta.app/a?b#c" failed with signal: 9)"},
        {"no launcher", std::unexpected(ENOENT), {{"url", url}}, "No such file or directory"},
        {"no such program",
         std::unexpected(ENOENT),
         {{"url", url}, {"with", "firefox"}},
         "unknown program firefox"},
        {"program not executable",
         std::unexpected(EACCES),
         {{"url", url}, {"with", "firefox"}},
         "Permission denied"},
    };
    for (const Case& c : cases) {
        // A new shell for each row keeps the launcher's record to a single call, which the count
        // at the end of the loop depends on.
        OpenerShell shell(local_access({Map{{"url", "*"}, {"app", true}}}));
        shell.launcher->run_result = c.result;
        const Answer answer = shell.local("open_url", c.args);
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_EQ(answer.value, c.text) << c.name;
        EXPECT_EQ(shell.launcher->runs().size(), 1U) << c.name; // tried once, never again
    }
}

// Missing and mistyped arguments are answered in the frame shared by the commands, naming the
// argument and the command. The first two url rows and the paths rows could not be launched
// anyway, but the `with` row has a URL the scope admits, so there the wrong type alone stops the
// call.
TEST(OpenerCommands, ArgumentErrorsUseTheSharedFrame) {
    OpenerShell shell;
    expect_refused(shell, "open_url", json::object(),
                   "invalid args `url` for command `open_url`: command open_url missing required "
                   "key url");
    expect_refused(shell, "open_url", {{"url", 5}},
                   "invalid args `url` for command `open_url`: invalid type: number, expected a "
                   "string");
    expect_refused(shell, "open_url", {{"url", "https://velta.app/"}, {"with", true}},
                   "invalid args `with` for command `open_url`: invalid type: boolean, expected a "
                   "string");
    // A single path as a plain string is not taken as a list of one. The wording for a list
    // differs from the wording for a string argument above.
    expect_refused(shell, "reveal_item_in_dir", {{"paths", "/tmp"}},
                   "invalid args `paths` for command `reveal_item_in_dir`: type must be array, "
                   "but is string");
    expect_refused(shell, "reveal_item_in_dir", json::object(),
                   "invalid args `paths` for command `reveal_item_in_dir`: command "
                   "reveal_item_in_dir missing required key paths");
    EXPECT_TRUE(shell.launcher->runs().empty());
    EXPECT_TRUE(shell.launcher->shown().empty());
}

TEST(OpenerRevealItemInDir, ExistingFilesGoToTheFileManagerInOneRequestInOrder) {
    ScratchDir dir;
    dir.write("a.txt", "a");
    dir.write("b c#1.txt", "b");
    // The link points to a.txt by its full path. Revealing it must name the target, as the
    // expectation below shows.
    std::filesystem::create_symlink(dir.sub("a.txt"), dir.sub("link"));
    OpenerShell shell;
    // Three forms of item in one call: a name with characters that need escaping, a link reached
    // through a "./" step, and a folder.
    const Answer answer = shell.call(
        "reveal_item_in_dir", {{"paths", {dir.sub("b c#1.txt"), dir.sub("./link"), dir.str()}}});
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    const std::string base = "file://" + dir.str();
    // The outer list has one element, so the three items went out in one request and in the order
    // given. "b c#1.txt" becomes "b%20c%231.txt", "./link" becomes the URL of a.txt, and the
    // folder's URL ends without a slash.
    EXPECT_EQ(shell.launcher->shown(),
              (std::vector<Argv>{{base + "/b%20c%231.txt", base + "/a.txt", base}}));
    EXPECT_TRUE(shell.launcher->runs().empty());
}

TEST(OpenerRevealItemInDir, AMissingPathAnswersTheSystemTextAndAsksNobody) {
    ScratchDir dir;
    dir.write("a.txt", "a");
    OpenerShell shell;
    // The second list starts with a file that exists, yet the call still fails as a whole: a
    // single missing item is enough. The third goes through a regular file as if it were a folder,
    // and the last holds an empty path.
    for (const json& paths : {json{dir.sub("missing")}, json{dir.sub("a.txt"), dir.sub("gone")},
                              json{dir.sub("a.txt/x")}, json{""}}) {
        const Answer answer = shell.call("reveal_item_in_dir", {{"paths", paths}});
        EXPECT_FALSE(answer.ok) << paths;
        // The expected text depends on the last item of the list. The system reports a step
        // through a regular file as "Not a directory"; the other rows end in a path that does not
        // exist.
        EXPECT_EQ(answer.value, paths.back() == dir.sub("a.txt/x") ? "Not a directory"
                                                                   : "No such file or directory")
            << paths;
    }
    // A NUL would make the system look at a shorter path, which exists.
    expect_refused(shell, "reveal_item_in_dir", {{"paths", {dir.sub("a.txt") + '\0' + "x"}}},
                   "Invalid argument");
    EXPECT_TRUE(shell.launcher->shown().empty());
    EXPECT_TRUE(shell.launcher->runs().empty());
}

// No items is a success and not an error. It must also not reach the fallback, which needs a first
// item to find a folder.
TEST(OpenerRevealItemInDir, AnEmptyListAnswersNullAndOpensNothing) {
    OpenerShell shell;
    const Answer answer = shell.call("reveal_item_in_dir", {{"paths", json::array()}});
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_TRUE(shell.launcher->shown().empty());
    EXPECT_TRUE(shell.launcher->runs().empty());
}

TEST(OpenerRevealItemInDir, WithoutAFileManagerTheFirstItemsFolderIsOpened) {
    ScratchDir dir;
    dir.write("sub/a.txt", "a");
    dir.write("b.txt", "b");
    OpenerShell shell;
    // The launcher now reports that no file manager answered. This is an ordinary outcome and not
    // an error, and it is what leads to the fallback.
    shell.launcher->show_result = host::ShowItemsOutcome::no_file_manager;
    const Answer answer =
        shell.call("reveal_item_in_dir", {{"paths", {dir.sub("sub/a.txt"), dir.sub("b.txt")}}});
    EXPECT_TRUE(answer.ok) << answer.value;
    // The file manager was asked first, and only its answer led to the run checked next.
    EXPECT_EQ(shell.launcher->shown().size(), 1U);
    // The fallback opens the folder of sub/a.txt and ignores b.txt, which lies elsewhere. The
    // folder is passed as a plain path, not as a file URL.
    EXPECT_EQ(shell.launcher->runs(), (std::vector<Argv>{{"xdg-open", dir.sub("sub")}}));

    // 4 << 8 stands for exit status 4. The fallback's own failure must reach the page in the same
    // text that open_url uses.
    shell.launcher->run_result = host::ChildStatus{4 << 8};
    EXPECT_EQ(shell.call("reveal_item_in_dir", {{"paths", {dir.sub("b.txt")}}}).value,
              "Launcher \"xdg-open\" \"" + dir.str() + "\" failed with exit status: 4");
    // The root has no folder to open.
    expect_refused(shell, "reveal_item_in_dir", {{"paths", {"/"}}},
                   "Path doesn't have a parent: /");
    // Two runs: the first fallback and the failing one. The root was refused before a launcher was
    // started for it.
    EXPECT_EQ(shell.launcher->runs().size(), 2U);
}

TEST(OpenerRevealItemInDir, AFileManagerThatRefusesIsNotSecondGuessed) {
    ScratchDir dir;
    dir.write("a.txt", "a");
    OpenerShell shell;
    // An error is different from the no_file_manager outcome above. A file manager exists and said
    // no, so its text goes to the page and no folder is opened in its place.
    shell.launcher->show_result = fail("The file manager is busy");
    expect_refused(shell, "reveal_item_in_dir", {{"paths", {dir.sub("a.txt")}}},
                   "The file manager is busy");
    EXPECT_TRUE(shell.launcher->runs().empty());
}

TEST(OpenerOpenPath, PathEntriesWithBaseDirectoriesDenyEntriesAndPrograms) {
    // The first path entry names no program and so covers calls without one; the second covers
    // calls that name "gimp". The URL entry is there to show that it has no say over paths. The
    // deny entry cuts files out of what the first entry allows.
    OpenerShell shell(local_access({Map{{"path", "$HOME/docs/*"}},
                                    Map{{"path", "/srv/*"}, {"app", "gimp"}}, Map{{"url", "*"}}},
                                   {Map{{"path", "$HOME/docs/secret*"}}}));
    struct Case {
        json args;
        std::optional<Argv> launched; // or refused
    };
    // "secret.txt" matches both the allow and the deny entry, and deny wins. ".hidden" fails
    // because a leading dot must be matched literally by default, and "sub/a.pdf" because a star
    // does not cross a slash. "/srv/x.png" needs "gimp" to be named, while a.pdf is refused with
    // it: a glob and a program from different entries do not combine.
    const Case cases[] = {
        {{{"path", "/home/u/docs/a.pdf"}}, Argv{"xdg-open", "/home/u/docs/a.pdf"}},
        {{{"path", "/srv/x.png"}, {"with", "gimp"}}, Argv{"gimp", "/srv/x.png"}},
        {{{"path", "/home/u/docs/.hidden"}}, std::nullopt},
        {{{"path", "/home/u/docs/secret.txt"}}, std::nullopt},
        {{{"path", "/home/u/docs/sub/a.pdf"}}, std::nullopt},
        {{{"path", "/srv/x.png"}}, std::nullopt},
        {{{"path", "/home/u/docs/a.pdf"}, {"with", "gimp"}}, std::nullopt},
        {{{"path", "https://velta.app/"}}, std::nullopt}, // URL entries admit no path
    };
    for (const Case& c : cases) {
        const Answer answer = shell.local("open_path", c.args);
        if (c.launched) {
            EXPECT_TRUE(answer.ok) << c.args << answer.value;
            // Compared with the newest run, so a row's launch is checked against that row even
            // though the shell is shared by the whole table.
            EXPECT_EQ(shell.launcher->runs().back(), *c.launched);
        } else {
            const std::string path = c.args["path"];
            const std::string with =
                c.args.contains("with") ? " with " + c.args["with"].get<std::string>() : "";
            // The text to expect is put together from the row's own arguments, with the program
            // added only when the row names one.
            EXPECT_EQ(answer.value, "Not allowed to open path " + path + with);
        }
    }
    // Two rows expect a launch. A larger count would mean that a refused row had started something
    // despite its error.
    EXPECT_EQ(shell.launcher->runs().size(), 2U);
}

TEST(OpenerOpenPath, SettingsAndLeadingDashes) {
    // The second entry, "*", is there for the relative path "-rf". It cannot be what admits the
    // hidden file, because its star does not cross the slashes in that path.
    OpenerShell loose(local_access({Map{{"path", "$HOME/docs/*"}}, Map{{"path", "*"}}}),
                      {{"requireLiteralLeadingDot", false}});
    // With the setting off the star may match a leading dot. The same path is refused in the test
    // above, which runs with the default.
    EXPECT_TRUE(loose.local("open_path", {{"path", "/home/u/docs/.hidden"}}).ok);
    // The same file, in a form the launcher cannot read as an option.
    EXPECT_TRUE(loose.local("open_path", {{"path", "-rf"}}).ok);
    // "-rf" became "./-rf". Paths are rewritten this way, whereas a URL with a leading dash is
    // refused, since it has no equivalent form to rewrite it to.
    EXPECT_EQ(loose.launcher->runs(),
              (std::vector<Argv>{{"xdg-open", "/home/u/docs/.hidden"}, {"xdg-open", "./-rf"}}));

    // Built by hand and not through OpenerShell, whose constructor would turn the failed
    // initialise into an exception. The text "yes" is not accepted in place of a boolean.
    bridge::testing::FakeHost host;
    ContextOnly services(host, context_with({{"requireLiteralLeadingDot", "yes"}}));
    OpenerFamily family(std::make_shared<RecordingLauncher>(), home_only());
    EXPECT_EQ(family.initialise(services).error().message,
              "invalid settings for the opener family: `requireLiteralLeadingDot` must be a "
              "boolean");
}

TEST(OpenerCommands, AScopeThatDoesNotConvertFailsTheCommand) {
    // The first entry alone would admit the URL. The second holds a number where a glob belongs,
    // and that fails the command as a whole: a bad entry is not skipped. The error arrives as the
    // answer to a call, since building the table and the shell succeeds.
    OpenerShell shell(local_access({Map{{"url", "https://*"}}, Map{{"url", std::int64_t{5}}}}));
    expect_refused(shell, "open_url", {{"url", "https://velta.app/"}},
                   "invalid opener scope entry: `url` must be a string", true);
    EXPECT_TRUE(shell.launcher->runs().empty());
}

// The text is the access check's and not the opener's "Not allowed to open path": the workspace
// has no grant for the command, so the scope is not what decides.
TEST(OpenerCommands, TheWorkspaceMayNotOpenPaths) {
    OpenerShell shell;
    expect_refused(shell, "open_path", {{"path", "/tmp"}},
                   "Command plugin:opener|open_path not allowed by ACL");
    EXPECT_TRUE(shell.launcher->runs().empty());
}

} // namespace
} // namespace velta::commands::testing
