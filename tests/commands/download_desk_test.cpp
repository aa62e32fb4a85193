// The desk a web view's downloads use: the Downloads folder the path family names, and the
// launcher requests that "Open" and "Show in Folder" make (a recording launcher).

#include "../host/recording_launcher.hpp"
#include "commands/download_desk.hpp"
#include "environment_fixture.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace velta::commands {
namespace {

using Argv = std::vector<std::string>;
using host::testing::RecordingLauncher;

// Builds an environment in which variables come from the map alone and the other sources answer
// nothing, so the desk's results do not depend on the machine running the test. The lambda holds
// its own copy of the map, because the environment outlives the temporary map that callers pass
// in.
DirectoryEnvironment environment_of(const std::map<std::string, std::string>& variables) {
    DirectoryEnvironment environment;
    environment.variable = [variables](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    };
    environment.user_database_home = [] { return std::optional<std::string>(); };
    environment.executable = [] { return std::optional<std::string>(); };
    environment.platform_temp = [] { return std::optional<std::string>(); };
    return environment;
}

TEST(DownloadDesk, FolderIsTheUsersDownloadDirectoryMadeWhenMissing) {
    const testing::ScratchDir dir;
    // `$HOME` in this entry has to be expanded with the HOME given to the desk below, not with the
    // one of the test process.
    dir.write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    const auto launcher = std::make_shared<RecordingLauncher>();
    const auto desk = make_download_desk(
        launcher,
        environment_of({{"HOME", dir.sub("home")}, {"XDG_CONFIG_HOME", dir.sub("config")}}));
    // Neither `home` nor `home/Fetched` exists before this call, so `folder` has to create the
    // missing parent as well.
    EXPECT_EQ(desk.folder().value_or("?"), dir.sub("home/Fetched"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.sub("home/Fetched")));

    // No entry for it: the directory is unknown, as the path family says.
    const auto unnamed = make_download_desk(
        launcher,
        environment_of({{"HOME", dir.sub("home")}, {"XDG_CONFIG_HOME", dir.sub("none")}}));
    const auto unknown = unnamed.folder();
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "unknown path");
    // Both desks share this launcher, so the empty lists show that neither the found nor the
    // unknown folder caused a request.
    EXPECT_TRUE(launcher->runs().empty());
    EXPECT_TRUE(launcher->shown().empty());
}

TEST(DownloadDesk, OpenAndShowInFolderAskTheLauncherOnce) {
    const auto launcher = std::make_shared<RecordingLauncher>();
    const auto desk = make_download_desk(launcher, environment_of({{"HOME", "/home/u"}}));
    desk.open("/home/u/Downloads/a b.pdf");
    // The path travels as one argument with its space unchanged, whereas the request to show it,
    // further down, carries a file URI in which the space is `%20`.
    EXPECT_EQ(launcher->runs(), (std::vector<Argv>{{"xdg-open", "/home/u/Downloads/a b.pdf"}}));
    EXPECT_TRUE(launcher->shown().empty());

    desk.show_in_folder("/home/u/Downloads/a b.pdf");
    EXPECT_EQ(launcher->shown(), (std::vector<Argv>{{"file:///home/u/Downloads/a%20b.pdf"}}));
    // Still the one run from `open`: a successful show does not also open the folder.
    EXPECT_EQ(launcher->runs().size(), 1U);
}

TEST(DownloadDesk, ShowInFolderWithoutAFileManagerOpensTheFolder) {
    const auto launcher = std::make_shared<RecordingLauncher>();
    // Makes the recorder report that nothing could show the item, which leads the desk to its
    // second choice.
    launcher->show_result = host::ShowItemsOutcome::no_file_manager;
    const auto desk = make_download_desk(launcher, environment_of({{"HOME", "/home/u"}}));
    desk.show_in_folder("/home/u/Downloads/a.pdf");
    EXPECT_EQ(launcher->shown(), (std::vector<Argv>{{"file:///home/u/Downloads/a.pdf"}}));
    // The second choice opens the parent folder as a plain path, not the file and not a URI, and
    // comes in addition to the recorded attempt to show it.
    EXPECT_EQ(launcher->runs(), (std::vector<Argv>{{"xdg-open", "/home/u/Downloads"}}));
}

} // namespace
} // namespace velta::commands
