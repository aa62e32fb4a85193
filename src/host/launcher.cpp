/*
 * Starts a program with posix_spawn and waits for it, and sends ShowItems requests over D-Bus.
 * run() takes the child's streams, descriptors and signal state from a SpawnSetup, then returns
 * the wait status that ChildStatus interprets. show_items() finds the bus address, opens and
 * registers its own connection, builds the message and blocks for the reply. Small owning classes
 * release the C handles on the early returns. The launcher object has no fields, so calls share
 * nothing through it.
 */
#include "host/launcher.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velta::host {

bool ChildStatus::success() const {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::string ChildStatus::text() const {
    // The wait macros must be asked in this order: WEXITSTATUS means something only after
    // WIFEXITED, and WTERMSIG and WCOREDUMP only after WIFSIGNALED.
    if (WIFEXITED(wait_status)) {
        return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    }
    if (WIFSIGNALED(wait_status)) {
        std::string out = "signal: " + std::to_string(WTERMSIG(wait_status));
        if (WCOREDUMP(wait_status)) {
            out += " (core dumped)";
        }
        return out;
    }
    return "wait status: " + std::to_string(wait_status);
}

std::string system_error_text(int error_number) {
    std::array<char, 256> buffer{};
    // The GNU form: answers a pointer to the text, which may or may not be the buffer.
    return strerror_r(error_number, buffer.data(), buffer.size());
}

std::string session_bus_address() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the shell never changes its own environment
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR"); // NOLINT(concurrency-mt-unsafe)
    if (runtime == nullptr || *runtime == '\0') {
        return {};
    }
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    // The type check keeps a plain file or directory named "bus" from being offered as an address.
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return {};
    }
    // An address value must have its special bytes written as %XX: "/tmp/a b/bus" becomes
    // "unix:path=/tmp/a%20b/bus". A null answer means memory ran out and is treated as having no
    // bus.
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (escaped == nullptr) {
        return {};
    }
    std::string out = "unix:path=" + std::string(escaped);
    dbus_free(escaped);
    return out;
}

namespace {

// Owns the pieces of one spawn's set-up.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0 or the error number of the step that failed.
    int prepare() {
        // File actions run in the child in the order they are added, so the three standard streams
        // are opened before the descriptors above them are closed.
        for (const auto& [fd, flags] :
             {std::pair{STDIN_FILENO, O_RDONLY}, std::pair{STDOUT_FILENO, O_WRONLY},
              std::pair{STDERR_FILENO, O_WRONLY}}) {
            if (const int rc =
                    posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null", flags, 0);
                rc != 0) {
                return rc;
            }
        }
        // The shell's own descriptors (sockets, pipes of the web engine) stay with the shell.
        if (const int rc = posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
            rc != 0) {
            return rc;
        }
        // A worker thread's blocked signals and the shell's handlers are not the child's.
        sigset_t empty;
        sigemptyset(&empty);
        sigset_t all;
        sigfillset(&all);
        if (const int rc = posix_spawnattr_setsigmask(&m_attributes, &empty); rc != 0) {
            return rc;
        }
        if (const int rc = posix_spawnattr_setsigdefault(&m_attributes, &all); rc != 0) {
            return rc;
        }
        // The mask and the default set are ignored by posix_spawn unless these flags are set, so
        // both flags must accompany the two calls above.
        return posix_spawnattr_setflags(&m_attributes,
                                        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    [[nodiscard]] const posix_spawn_file_actions_t* actions() const { return &m_actions; }
    [[nodiscard]] const posix_spawnattr_t* attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
};

// One private connection to the session bus, closed when it goes.
class BusConnection {
public:
    explicit BusConnection(DBusConnection* connection) : m_connection(connection) {}
    ~BusConnection() {
        if (m_connection != nullptr) {
            // libdbus requires a private connection to be closed explicitly before its last
            // reference is dropped; unref alone is not enough.
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;
    [[nodiscard]] DBusConnection* get() const { return m_connection; }

private:
    DBusConnection* m_connection;
};

class BusError {
public:
    // libdbus needs an initialised, unset error before it is passed in, and dbus_error_free
    // releases the name and message it was given.
    BusError() { dbus_error_init(&m_error); }
    ~BusError() { dbus_error_free(&m_error); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* get() { return &m_error; }
    [[nodiscard]] bool set() const { return dbus_error_is_set(&m_error) != 0; }
    // The view points into the error's own storage, so it must not outlive this object.
    [[nodiscard]] std::string_view name() const { return m_error.name ? m_error.name : ""; }
    [[nodiscard]] std::string message() const {
        return m_error.message ? m_error.message : std::string(name());
    }

private:
    DBusError m_error{};
};

struct MessageDeleter {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

// Errors that say nothing is there to take the request (as opposed to a file manager that is
// there and refused it).
bool means_no_file_manager(std::string_view error_name) {
    // The Spawn prefix covers the family of errors for a service the bus tried to start and could
    // not. Other errors, a timeout for one, do not match, and show_items() reports them as
    // failures.
    return error_name == DBUS_ERROR_SERVICE_UNKNOWN || error_name == DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error_name.starts_with("org.freedesktop.DBus.Error.Spawn.");
}

class SystemLauncher final : public Launcher {
public:
    std::expected<ChildStatus, int> run(const std::vector<std::string>& argv) override {
        // Without an argv[0] there would be only the null terminator to hand to posix_spawnp as
        // the program name.
        if (argv.empty()) {
            return std::unexpected(EINVAL);
        }
        std::vector<char*> pointers;
        pointers.reserve(argv.size() + 1);
        for (const std::string& argument : argv) {
            // The spawn interface wants char* without const. The pointers borrow from `argv`,
            // which outlives the call.
            pointers.push_back(const_cast<char*>(argument.c_str()));
        }
        pointers.push_back(nullptr);
        SpawnSetup setup;
        if (const int rc = setup.prepare(); rc != 0) {
            return std::unexpected(rc);
        }
        pid_t child = 0;
        // posix_spawnp returns the error number itself, so rc is passed on and errno is not
        // consulted.
        if (const int rc = posix_spawnp(&child, pointers.front(), setup.actions(),
                                        setup.attributes(), pointers.data(), environ);
            rc != 0) {
            return std::unexpected(rc);
        }
        int status = 0;
        // A signal may interrupt the wait; giving up then would leave the child unreaped and its
        // status lost.
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                return std::unexpected(errno);
            }
        }
        // A child that ran and failed is still a value here; the error side is for a failed
        // set-up, start or wait.
        return ChildStatus{status};
    }

    Result<ShowItemsOutcome> show_items(const std::vector<std::string>& uris) override {
        const std::string address = session_bus_address();
        if (address.empty()) {
            return ShowItemsOutcome::no_file_manager;
        }
        BusError error;
        // A private connection: the shared one would end the process when the bus goes away.
        const BusConnection connection(dbus_connection_open_private(address.c_str(), error.get()));
        if (connection.get() == nullptr) {
            return ShowItemsOutcome::no_file_manager;
        }
        // The bus accepts no other message until the connection has said hello, which registering
        // does. A failure here or in connecting counts as having no file manager, and the error
        // text is dropped.
        if (dbus_bus_register(connection.get(), error.get()) == 0) {
            return ShowItemsOutcome::no_file_manager;
        }
        const Message call(dbus_message_new_method_call(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems"));
        if (!call) {
            return fail(system_error_text(ENOMEM));
        }
        // `arguments` walks the message's top level and `list` the array inside it. While `list`
        // is open, only `list` may be appended to.
        DBusMessageIter arguments;
        dbus_message_iter_init_append(call.get(), &arguments);
        DBusMessageIter list;
        if (dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY,
                                             DBUS_TYPE_STRING_AS_STRING, &list) == 0) {
            return fail(system_error_text(ENOMEM));
        }
        for (const std::string& uri : uris) {
            // libdbus aborts the process on a string that is not UTF-8; callers give ASCII.
            if (!dbus_validate_utf8(uri.c_str(), nullptr) || uri.find('\0') != std::string::npos) {
                // An open container has to be closed or abandoned before the message is released
                // on return.
                dbus_message_iter_abandon_container(&arguments, &list);
                return fail("a URI for the file manager is not UTF-8 text");
            }
            // For a string, libdbus expects the address of the char pointer, hence a named
            // variable to point at.
            const char* text = uri.c_str();
            if (dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING,
                                               static_cast<const void*>(&text)) == 0) {
                dbus_message_iter_abandon_container(&arguments, &list);
                return fail(system_error_text(ENOMEM));
            }
        }
        const char* startup_id = "";
        // ShowItems takes the array and then a startup id, so the array is closed before the
        // string goes to the outer iterator.
        if (dbus_message_iter_close_container(&arguments, &list) == 0 ||
            dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING,
                                           static_cast<const void*>(&startup_id)) == 0) {
            return fail(system_error_text(ENOMEM));
        }
        // An error reply also comes back as null with `error` filled in, so a non-null reply is
        // enough to know the request was accepted; its contents are not read.
        const Message reply(dbus_connection_send_with_reply_and_block(
            connection.get(), call.get(), DBUS_TIMEOUT_USE_DEFAULT, error.get()));
        if (reply) {
            return ShowItemsOutcome::shown;
        }
        if (means_no_file_manager(error.name())) {
            return ShowItemsOutcome::no_file_manager;
        }
        return fail(error.message());
    }
};

} // namespace

std::shared_ptr<Launcher> system_launcher() {
    // Initialising a local static is thread-safe, so concurrent first calls still create one
    // launcher.
    static const std::shared_ptr<Launcher> launcher = std::make_shared<SystemLauncher>();
    return launcher;
}

} // namespace velta::host
