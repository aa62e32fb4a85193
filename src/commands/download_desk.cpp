#include "commands/download_desk.hpp"

#include "commands/opener_launch.hpp"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace velta::commands {

host::DownloadDesk make_download_desk(const std::shared_ptr<host::Launcher>& launcher,
                                      DirectoryEnvironment environment) {
    host::DownloadDesk desk;
    desk.folder = [environment = std::move(environment)]() -> Result<std::string> {
        auto folder = resolve_base_directory(BaseDirectory::download, native_directory_convention(),
                                             environment, "");
        if (!folder) {
            return folder;
        }
        // A named folder that was never made (or was removed) is made, as a file manager would.
        std::error_code error;
        std::filesystem::create_directories(*folder, error);
        if (error) {
            return fail(error.message());
        }
        return folder;
    };
    desk.open = [launcher](const std::string& path) {
        (void)launcher->run(open_command(native_launch_platform(), path, std::nullopt));
    };
    desk.show_in_folder = [launcher](const std::string& path) {
        auto uri = file_url_from_path(path);
        if (!uri) {
            return;
        }
        auto shown = launcher->show_items({*uri});
        // No file manager to select the file: the folder holding it, as the opener's reveal does.
        if (shown && *shown == host::ShowItemsOutcome::no_file_manager) {
            if (auto parent = parent_folder(path)) {
                (void)launcher->run(open_command(native_launch_platform(), *parent, std::nullopt));
            }
        }
    };
    return desk;
}

} // namespace velta::commands
