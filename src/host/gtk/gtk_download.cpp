// Downloads of the application's own documents: saved under a temporary name in the Downloads
// folder, moved to a free name when complete, and announced on the desktop with "Open" and
// "Show in Folder".

#include "host/gtk/gtk_download.hpp"

#include "host/gtk/glib_ptr.hpp"
#include "host/gtk/gtk_internal.hpp"
#include "host/launcher.hpp"
#include "support/log.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace velta::host::gtk::detail {

namespace {

constexpr const char* notifications_name = "org.freedesktop.Notifications";
constexpr const char* notifications_path = "/org/freedesktop/Notifications";
constexpr const char* open_action = "open";
constexpr const char* show_action = "show";

// Runs a blocking request of the desk away from the main thread.
void on_worker(const std::function<void(const std::string&)>& request, std::string path) {
    if (!request) {
        return;
    }
    std::thread([request, path = std::move(path)] { request(path); }).detach();
}

// The desktop notifications of finished and failed downloads, on a private connection to the
// session bus (the shared one would end the process if the bus went away). The actions of a
// notification stay answerable until the desktop says it closed. Main thread.
class DownloadNotices {
public:
    static DownloadNotices& instance() {
        static DownloadNotices notices;
        return notices;
    }

    void saved(const std::string& path, const std::string& name, const DownloadDesk& desk) {
        const std::uint64_t key = m_next_key++;
        m_waiting.emplace(key, Waiting{path, desk, std::nullopt});
        send(name, "Download complete", true, key);
    }

    void failed(const std::string& name, const std::string& reason) {
        send(name, "Download failed: " + reason, false, std::nullopt);
    }

    DownloadNotices(const DownloadNotices&) = delete;
    DownloadNotices& operator=(const DownloadNotices&) = delete;

private:
    DownloadNotices() = default;
    ~DownloadNotices() {
        if (m_bus != nullptr) {
            g_dbus_connection_signal_unsubscribe(m_bus.get(), m_action_subscription);
            g_dbus_connection_signal_unsubscribe(m_bus.get(), m_closed_subscription);
        }
    }

    struct Waiting {
        std::string path;
        DownloadDesk desk;
        // The desktop's id, once it has answered.
        std::optional<std::uint32_t> id;
    };
    // What the answer to one Notify call is matched with.
    struct Sent {
        DownloadNotices* notices;
        std::uint64_t key;
    };

    // The bus, connected on first use; null when there is no session bus.
    GDBusConnection* bus() {
        if (m_bus != nullptr) {
            return m_bus.get();
        }
        const std::string address = session_bus_address();
        if (address.empty()) {
            return nullptr;
        }
        GError* raw_error = nullptr;
        // GLib's flags are a bit set: their union is no single value of the enumeration.
        // NOLINTBEGIN(clang-analyzer-optin.core.EnumCastOutOfRange)
        const auto flags =
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        // NOLINTEND(clang-analyzer-optin.core.EnumCastOutOfRange)
        m_bus.reset(g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr,
                                                           &raw_error));
        const GErrorPtr error{raw_error};
        if (m_bus == nullptr) {
            debug_log("no session bus for download notifications: " +
                      std::string(error ? error->message : ""));
            return nullptr;
        }
        m_action_subscription = g_dbus_connection_signal_subscribe(
            m_bus.get(), notifications_name, notifications_name, "ActionInvoked",
            notifications_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_action, this, nullptr);
        m_closed_subscription = g_dbus_connection_signal_subscribe(
            m_bus.get(), notifications_name, notifications_name, "NotificationClosed",
            notifications_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_closed, this, nullptr);
        return m_bus.get();
    }

    void send(const std::string& summary, const std::string& body, bool with_actions,
              std::optional<std::uint64_t> key) {
        GDBusConnection* connection = bus();
        if (connection == nullptr) {
            if (key) {
                m_waiting.erase(*key);
            }
            return;
        }
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        if (with_actions) {
            g_variant_builder_add(&actions, "s", open_action);
            g_variant_builder_add(&actions, "s", "Open");
            g_variant_builder_add(&actions, "s", show_action);
            g_variant_builder_add(&actions, "s", "Show in Folder");
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        const char* application = g_get_application_name();
        // Texts on the bus are UTF-8; a name that is not has had its bytes replaced already.
        const GCharPtr valid_summary{g_utf8_make_valid(summary.c_str(), -1)};
        const GCharPtr valid_body{g_utf8_make_valid(body.c_str(), -1)};
        GVariant* arguments =
            g_variant_new("(susssasa{sv}i)", application != nullptr ? application : "", 0U, "",
                          valid_summary.get(), valid_body.get(), &actions, &hints, -1);
        auto* sent =
            key ? new Sent{this, *key} : nullptr; // NOLINT(cppcoreguidelines-owning-memory)
        g_dbus_connection_call(connection, notifications_name, notifications_path,
                               notifications_name, "Notify", arguments, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified, sent);
    }

    static void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        guarded([&] {
            GError* raw_error = nullptr;
            const GVariantPtr reply{
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error)};
            const GErrorPtr error{raw_error};
            if (!sent) {
                return;
            }
            auto& waiting = sent->notices->m_waiting;
            const auto found = waiting.find(sent->key);
            if (found == waiting.end()) {
                return;
            }
            if (reply == nullptr) {
                debug_log("download notification refused: " +
                          std::string(error ? error->message : ""));
                waiting.erase(found);
                return;
            }
            guint32 id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            found->second.id = id;
        });
    }

    // The waiting notification the desktop knows as `id`, or end().
    std::map<std::uint64_t, Waiting>::iterator find_id(std::uint32_t id) {
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
            if (it->second.id == id) {
                return it;
            }
        }
        return m_waiting.end();
    }

    static void on_action(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                          const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters,
                          gpointer data) {
        guarded([&] {
            auto* self = static_cast<DownloadNotices*>(data);
            if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")) == FALSE) {
                return;
            }
            guint32 id = 0;
            const gchar* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            const auto found = self->find_id(id);
            if (found == self->m_waiting.end()) {
                return;
            }
            const Waiting& waiting = found->second;
            if (g_strcmp0(action, open_action) == 0) {
                on_worker(waiting.desk.open, waiting.path);
            } else if (g_strcmp0(action, show_action) == 0) {
                on_worker(waiting.desk.show_in_folder, waiting.path);
            }
        });
    }

    static void on_closed(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                          const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters,
                          gpointer data) {
        guarded([&] {
            auto* self = static_cast<DownloadNotices*>(data);
            if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)")) == FALSE) {
                return;
            }
            guint32 id = 0;
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            if (const auto found = self->find_id(id); found != self->m_waiting.end()) {
                self->m_waiting.erase(found);
            }
        });
    }

    GObjectPtr<GDBusConnection> m_bus;
    guint m_action_subscription = 0;
    guint m_closed_subscription = 0;
    std::uint64_t m_next_key = 1;
    std::map<std::uint64_t, Waiting> m_waiting;
};

// One download being saved, kept on the download object for its lifetime.
struct SavedDownload {
    DownloadDesk desk;
    std::string folder;
    std::string name;
    // The temporary file the engine writes; empty until the destination is decided.
    std::string temp;
    bool failed = false;
    // Why the shell itself stopped the download, when it did.
    std::optional<std::string> stopped_because;

    // Removes what a download that did not complete left behind.
    void remove_temp() const {
        if (!temp.empty()) {
            unlink(temp.c_str());
            // The engine's own partial file beside the destination, if it made one.
            unlink((temp + ".wkdownload").c_str());
        }
    }
};

// The file name the engine suggests, for a download that failed before it was named.
std::string name_of(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr) {
        return std::string(fallback_download_name);
    }
    const GUriPtr parsed{g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)};
    const char* path = parsed != nullptr ? g_uri_get_path(parsed.get()) : nullptr;
    return safe_download_name(path != nullptr ? path : "");
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    guarded([&] {
        auto* saved = static_cast<SavedDownload*>(data);
        saved->name = safe_download_name(suggested != nullptr ? suggested : "");
        auto folder = saved->desk.folder();
        Result<std::string> temp = failure_of(folder);
        if (folder) {
            temp = create_download_temp(*folder, saved->name);
        }
        if (!temp) {
            saved->stopped_because = temp.error().message;
            webkit_download_cancel(download);
            return;
        }
        saved->folder = *folder;
        saved->temp = *temp;
        const GCharPtr uri{g_filename_to_uri(saved->temp.c_str(), nullptr, nullptr)};
        if (uri == nullptr) {
            saved->stopped_because = "the Downloads folder has no file address";
            webkit_download_cancel(download);
            return;
        }
        // The temporary file is the shell's own, made to hold this download.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri.get());
    });
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
    guarded([&] {
        auto* saved = static_cast<SavedDownload*>(data);
        saved->failed = true;
        saved->remove_temp();
        const std::string name = saved->name.empty() ? name_of(download) : saved->name;
        const std::string reason = saved->stopped_because.value_or(
            error != nullptr && error->message != nullptr ? error->message : "unknown error");
        DownloadNotices::instance().failed(name, reason);
    });
}

void on_finished(WebKitDownload* /*download*/, gpointer data) {
    guarded([&] {
        auto* saved = static_cast<SavedDownload*>(data);
        if (saved->failed || saved->temp.empty()) {
            return;
        }
        auto placed = place_download(saved->temp, saved->folder, saved->name);
        if (!placed) {
            saved->remove_temp();
            DownloadNotices::instance().failed(saved->name, placed.error().message);
            return;
        }
        saved->temp.clear();
        const std::string& path = *placed;
        DownloadNotices::instance().saved(path, path.substr(saved->folder.size() + 1), saved->desk);
    });
}

void delete_saved(gpointer data) {
    delete static_cast<SavedDownload*>(data); // NOLINT(cppcoreguidelines-owning-memory)
}

} // namespace

bool DownloadRules::allows(const char* request_url) const {
    return desk.folder && request_url != nullptr &&
           download_allowed(own_origins, request_url, committed_url);
}

bool download_response(WebKitResponsePolicyDecision* decision, const DownloadRules& rules) {
    // A frame's response is refused whatever its address: nothing tells which document made
    // the frame go there.
    if (webkit_response_policy_decision_is_main_frame_main_resource(decision) == FALSE) {
        return false;
    }
    // An error answer is no file: it stays a failed load, which the offline page stands in for.
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    if (response == nullptr || webkit_uri_response_get_status_code(response) >= 400) {
        return false;
    }
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    if (request == nullptr || !rules.allows(webkit_uri_request_get_uri(request))) {
        return false;
    }
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return true;
}

void take_download(WebKitDownload* download, WebKitWebView* view, const DownloadRules& rules) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (webkit_download_get_web_view(download) != view || request == nullptr ||
        !rules.allows(webkit_uri_request_get_uri(request))) {
        webkit_download_cancel(download);
        return;
    }
    auto* saved = new SavedDownload{}; // NOLINT(cppcoreguidelines-owning-memory)
    saved->desk = rules.desk;
    g_object_set_data_full(G_OBJECT(download), "velta-saved-download", saved, delete_saved);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), saved);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), saved);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), saved);
}

} // namespace velta::host::gtk::detail
