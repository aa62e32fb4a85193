#pragma once

// Handing things to the desktop: running the system's opener as a child process, and asking the
// session's file manager to show files. Nothing here knows about pages or scopes; the callers
// decide what may be launched.
//
// Threads: every call may be made from any thread and blocks until the child has exited or the
// file manager has answered. Callers run it on a worker, never on the main thread.

#include "support/error.hpp"

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace velta::host {

// How a child that ran ended: its raw wait status, as waitpid reports it.
struct ChildStatus {
    int wait_status = 0;

    [[nodiscard]] bool success() const;
    // "exit status: 3", "signal: 9", "signal: 11 (core dumped)".
    [[nodiscard]] std::string text() const;
};

// What the file manager made of a request to show items.
enum class ShowItemsOutcome {
    shown,
    // Nobody owns the file manager's name on the session bus and nothing could be started for
    // it, or there is no session bus at all: the caller falls back to something else.
    no_file_manager,
};

class Launcher {
public:
    virtual ~Launcher() = default;

    // Runs `argv` (argv[0] looked up on PATH, never through a shell) with standard input,
    // output and error on /dev/null and no other descriptors, and waits for it to exit. Fails
    // with the system's error number when it cannot be started (ENOENT: not found).
    virtual std::expected<ChildStatus, int> run(const std::vector<std::string>& argv) = 0;

    // Asks the file manager (org.freedesktop.FileManager1.ShowItems on the session bus) to show
    // `uris`, in this order, in one request. The URIs must be ASCII. Fails with the bus's text
    // when the file manager was there and refused.
    virtual Result<ShowItemsOutcome> show_items(const std::vector<std::string>& uris) = 0;
};

// The system's text for an error number ("No such file or directory"); thread-safe.
std::string system_error_text(int error_number);

// The real one: posix_spawn and the session bus. Shared by the whole process.
std::shared_ptr<Launcher> system_launcher();

// The session bus address: DBUS_SESSION_BUS_ADDRESS when set and not empty, else the user's
// bus socket under XDG_RUNTIME_DIR when it exists, else empty (no session bus).
std::string session_bus_address();

} // namespace velta::host
