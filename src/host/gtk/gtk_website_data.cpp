// The web view's website data store: where a persistent store keeps its data and its cache, and
// that nobody but the user can read either.

#include "host/gtk/gtk_internal.hpp"

#include <array>
#include <cstdint>
#include <glib/gstdio.h>
#include <string>
#include <sys/stat.h>

namespace velta::host::gtk::detail {

namespace {

std::string hex(const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4U];
        out += digits[b & 0x0FU];
    }
    return out;
}

// `base`/<program name>/..., as a string.
std::string program_path(const char* base, const char* store = nullptr) {
    const GCharPtr path{store != nullptr
                            ? g_build_filename(base, g_get_prgname(), "stores", store, nullptr)
                            : g_build_filename(base, g_get_prgname(), nullptr)};
    return path.get();
}

// Makes `folder` and any missing parents, and closes it to everyone but its owner when it was
// left open to others (made by an earlier version, or by the engine under a usual umask). What
// lies inside is then out of others' reach, whatever the engine's own modes for it.
void keep_private(const std::string& folder) {
    g_mkdir_with_parents(folder.c_str(), 0700);
    GStatBuf info{};
    if (g_stat(folder.c_str(), &info) == 0 && (info.st_mode & 0077U) != 0) {
        g_chmod(folder.c_str(), 0700);
    }
}

} // namespace

std::string store_data_folder(const std::optional<std::array<std::uint8_t, 16>>& identifier) {
    std::string data_home = program_path(g_get_user_data_dir());
    keep_private(data_home);
    if (!identifier) {
        return data_home;
    }
    const std::string folder = program_path(g_get_user_data_dir(), hex(*identifier).c_str());
    g_mkdir_with_parents(folder.c_str(), 0700);
    return folder;
}

GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const WebviewSpec& spec) {
    if (spec.incognito) {
        return GObjectPtr<WebKitWebsiteDataManager>{webkit_website_data_manager_new_ephemeral()};
    }
    // The program's folders in the XDG data and cache homes hold every persistent store: the
    // default store in the folders themselves, where the engine puts its data when it is given
    // no folder, and a store named by an identifier under "stores". Both hold the workspace's
    // signed-in state (cookies, storage; cached responses) and are the user's alone.
    const std::string cache_home = program_path(g_get_user_cache_dir());
    keep_private(cache_home);
    const std::string data = store_data_folder(spec.data_store_identifier);
    WebKitWebsiteDataManager* manager = nullptr;
    if (spec.data_store_identifier) {
        const std::string store = hex(*spec.data_store_identifier);
        const std::string cache = program_path(g_get_user_cache_dir(), store.c_str());
        manager = WEBKIT_WEBSITE_DATA_MANAGER(
            g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                         "base-cache-directory", cache.c_str(), nullptr));
    } else {
        // The default persistent store, in the engine's default place for this program.
        manager =
            WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, nullptr));
    }
    // The engine keeps cookies in memory unless it is given a file: without one the workspace
    // would be signed out at every start. The folder may not exist yet on a first run.
    g_mkdir_with_parents(data.c_str(), 0700);
    const GCharPtr cookies{g_build_filename(data.c_str(), "cookies.sqlite", nullptr)};
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager), cookies.get(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return GObjectPtr<WebKitWebsiteDataManager>{manager};
}

} // namespace velta::host::gtk::detail
