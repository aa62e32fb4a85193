// The system launcher against real processes: a fake `xdg-open` first on PATH that records what
// it was given, and a fake file manager on a private session bus.

#include "../commands/environment_fixture.hpp"
#include "host/launcher.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace velta::host {
namespace {

using commands::testing::ScopedEnvironment;
using commands::testing::ScratchDir;

// A file that cannot be opened reads as empty text, so a fake that never ran shows up as a
// mismatch in the log and not as an error here.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A directory first on PATH holding a fake `xdg-open` that writes each argument on a line of
// its log, then where its standard streams lead, then whether the descriptor named by
// $FAKE_OPEN_FD is open, and exits with $FAKE_OPEN_STATUS (or kills itself with $FAKE_OPEN_SIGNAL).
class FakeOpener {
public:
    FakeOpener() : log(dir.sub("log")) {
        dir.write("xdg-open", R"sh(#!/bin/sh
out="$FAKE_OPEN_LOG"
for a in "$@"; do printf 'arg:%s\n' "$a" >> "$out"; done
for fd in 0 1 2; do printf 'fd%s:%s\n' "$fd" "$(readlink /proc/$$/fd/$fd)" >> "$out"; done
if [ -n "$FAKE_OPEN_FD" ] && [ -e "/proc/$$/fd/$FAKE_OPEN_FD" ]; then
  echo "leaked:$FAKE_OPEN_FD" >> "$out"
fi
if [ -n "$FAKE_OPEN_SIGNAL" ]; then kill -"$FAKE_OPEN_SIGNAL" $$; fi
exit "${FAKE_OPEN_STATUS:-0}"
)sh");
        // The script needs the execute permission to be run from PATH. The second file is left
        // without it, and is there for the test that expects EACCES.
        std::filesystem::permissions(dir.sub("xdg-open"), std::filesystem::perms::owner_all);
        dir.write("not-executable", "#!/bin/sh\nexit 0\n");
        const char* path = std::getenv("PATH");
        // The fake goes in front of the old PATH and does not replace it, because the script
        // itself calls readlink and must still find it.
        environment.set("PATH", (dir.str() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
        environment.set("FAKE_OPEN_LOG", log.c_str());
        // With these three cleared the script exits with 0, sends itself no signal and looks for
        // no descriptor, until a test sets one of them.
        environment.set("FAKE_OPEN_STATUS", nullptr);
        environment.set("FAKE_OPEN_SIGNAL", nullptr);
        environment.set("FAKE_OPEN_FD", nullptr);
    }

    // Must be declared before the log path, which is built from it in the constructor.
    ScratchDir dir;
    std::string log;
    ScopedEnvironment environment;
};

TEST(SystemLauncher, RunsTheProgramFromPathWithItsArgumentsAsGivenAndNothingElse) {
    FakeOpener opener;
    // A descriptor the shell holds without close-on-exec must not reach the child.
    // Numbered above the few that the fake's own shell opens for itself.
    const int zero = open("/dev/zero", O_RDONLY);
    // F_DUPFD gives the lowest free descriptor from 60 up and leaves close-on-exec off on the
    // copy, which is the condition under test.
    const int held = fcntl(zero, F_DUPFD, 60);
    close(zero);
    ASSERT_GE(held, 60);
    opener.environment.set("FAKE_OPEN_FD", std::to_string(held).c_str());
    // Holds spaces, both kinds of quotes, a command substitution in both forms and shell
    // separators. Had a shell come between, it would have split or expanded the text, and the log
    // would not show it as one argument.
    const std::string url = "https://velta.test/a b/'quoted' \"x\"/$(id)?q=1&r=`id`#frag;x|y";
    auto ran = system_launcher()->run({"xdg-open", url});
    // Closed only after the run, as the descriptor has to be open while the child is started.
    close(held);
    ASSERT_TRUE(ran) << system_error_text(ran.error());
    EXPECT_TRUE(ran->success());
    // Comparing the whole log also proves what is absent: no second argument line and no "leaked:"
    // line.
    EXPECT_EQ(read_file(opener.log),
              "arg:" + url + "\nfd0:/dev/null\nfd1:/dev/null\nfd2:/dev/null\n");
}

TEST(SystemLauncher, ReportsHowTheChildEnded) {
    FakeOpener opener;
    opener.environment.set("FAKE_OPEN_STATUS", "3");
    auto exited = system_launcher()->run({"xdg-open", "x"});
    ASSERT_TRUE(exited);
    EXPECT_FALSE(exited->success());
    EXPECT_EQ(exited->text(), "exit status: 3");
    // The status 3 is still set, but the script sends the signal before it reaches its exit, so
    // the signal decides how it ends.
    opener.environment.set("FAKE_OPEN_SIGNAL", "KILL");
    auto killed = system_launcher()->run({"xdg-open", "x"});
    ASSERT_TRUE(killed);
    EXPECT_FALSE(killed->success());
    EXPECT_EQ(killed->text(), "signal: 9");
    // Both runs append to the same log, so only its start is checked.
    EXPECT_EQ(read_file(opener.log).find("arg:x\n"), 0U);
}

// A program that never started is an error holding an errno value, whereas one that started and
// ended badly is a result whose success() is false. An empty command is refused with EINVAL.
TEST(SystemLauncher, AProgramThatCannotStartFailsWithTheSystemsErrorNumber) {
    FakeOpener opener;
    auto missing = system_launcher()->run({"velta-no-such-program", "x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(system_error_text(missing.error()), "No such file or directory");
    auto refused = system_launcher()->run({"not-executable"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EACCES);
    auto nothing = system_launcher()->run({});
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), EINVAL);
}

// A line of a child's standard output.
std::string read_line(FILE* from) {
    // At most 4095 characters are taken per call, so a longer line would come back in pieces. The
    // end of the output gives "<end>", which callers can tell from an empty line.
    std::array<char, 4096> buffer{};
    if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), from) == nullptr) {
        return "<end>";
    }
    std::string line(buffer.data());
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

// A session bus of our own (dbus-daemon), its address in DBUS_SESSION_BUS_ADDRESS.
class PrivateBus {
public:
    PrivateBus() {
        // With --fork the daemon goes into the background and the process started here ends, so
        // pclose returns while the bus lives on. The printed process id is then the only handle
        // for stopping it.
        FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (daemon == nullptr) {
            throw std::runtime_error("cannot start dbus-daemon");
        }
        address = read_line(daemon);
        // The address is read first and the id second, in the order they are printed. If the
        // daemon printed nothing, the text is "<end>" and stoi throws, which ends the constructor.
        m_pid = std::stoi(read_line(daemon));
        pclose(daemon);
        environment.set("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    }
    ~PrivateBus() { kill(m_pid, SIGTERM); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    std::string address;
    ScopedEnvironment environment;

private:
    pid_t m_pid = 0;
};

// The fake file manager on the current session bus.
class FakeFileManager {
public:
    explicit FakeFileManager(const std::string& arguments = "") {
        m_output = popen(
            (std::string("exec '") + VELTA_FAKE_FILE_MANAGER + "' " + arguments).c_str(), "r");
        const std::string ready = m_output ? read_line(m_output) : "<none>";
        // Waiting for this line keeps a test from calling before the manager is there. The id
        // follows the six characters of "ready ", so "ready 4711" gives 4711.
        if (!ready.starts_with("ready ")) {
            throw std::runtime_error("the fake file manager did not start: " + ready);
        }
        m_pid = std::stoi(ready.substr(6));
    }
    ~FakeFileManager() {
        // The signal must come first: pclose waits for the process to end, and would hang on one
        // still serving.
        kill(m_pid, SIGTERM);
        pclose(m_output);
    }
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // Blocks until the manager writes a line, or gives "<end>" once its output is closed.
    std::string next_call() { return read_line(m_output); }

private:
    FILE* m_output = nullptr;
    pid_t m_pid = 0;
};

TEST(SystemLauncher, ShowItemsMakesOneCallWithEveryUriInOrder) {
    // The bus comes before the manager, which inherits its address from the environment, and as
    // the first declared it is also the last to be torn down.
    PrivateBus bus;
    FakeFileManager manager;
    auto shown = system_launcher()->show_items({"file:///tmp/b%20c.txt", "file:///tmp/a.txt"});
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_EQ(*shown, ShowItemsOutcome::shown);
    // The URIs arrive as given: %20 is not decoded, and b stays ahead of a, so nothing was sorted.
    EXPECT_EQ(manager.next_call(), R"({"method":"ShowItems","uris":["file:///tmp/b%20c.txt",)"
                                   R"("file:///tmp/a.txt"],"startupId":""})");
}

TEST(SystemLauncher, ARefusingFileManagerGivesItsText) {
    PrivateBus bus;
    FakeFileManager manager("--refuse 'cannot show that'");
    auto shown = system_launcher()->show_items({"file:///tmp/a.txt"});
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, "cannot show that");
}

TEST(SystemLauncher, WithoutAFileManagerOrABusNobodyWasThere) {
    {
        PrivateBus bus; // a bus on which nobody owns the name, and nothing can be started
        auto shown = system_launcher()->show_items({"file:///tmp/a.txt"});
        ASSERT_TRUE(shown) << shown.error().message;
        EXPECT_EQ(*shown, ShowItemsOutcome::no_file_manager);
    }
    ScratchDir runtime;
    ScopedEnvironment environment;
    // Points the fallback at an empty directory, so that the empty address below cannot lead to
    // the real bus of whoever runs the test.
    environment.set("XDG_RUNTIME_DIR", runtime.str().c_str());
    // A socket that does not exist, no address and one that cannot be parsed all count as nobody
    // being there, which is a result and not an error.
    for (const char* address : {"unix:path=/nonexistent/velta-bus", "", "not an address"}) {
        environment.set("DBUS_SESSION_BUS_ADDRESS", address);
        auto shown = system_launcher()->show_items({"file:///tmp/a.txt"});
        ASSERT_TRUE(shown) << address << ": " << shown.error().message;
        EXPECT_EQ(*shown, ShowItemsOutcome::no_file_manager) << address;
    }
}

TEST(SessionBusAddress, TheVariableThenTheUsersSocket) {
    ScratchDir runtime;
    ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/bus");
    environment.set("XDG_RUNTIME_DIR", runtime.str().c_str());
    EXPECT_EQ(session_bus_address(), "unix:path=/run/bus");
    environment.set("DBUS_SESSION_BUS_ADDRESS", "");
    EXPECT_EQ(session_bus_address(), ""); // no socket there
    runtime.write("bus", "a plain file is no bus");
    EXPECT_EQ(session_bus_address(), "");

    ScratchDir spaced;
    std::filesystem::create_directories(spaced.sub("run dir"));
    environment.set("XDG_RUNTIME_DIR", spaced.sub("run dir").c_str());
    const std::string socket_path = spaced.sub("run dir/bus");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array, so a longer path would be written past its end. Being strictly
    // shorter also leaves a zero from the initialisation as the terminator.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding creates the socket file, and that is enough here: nothing listens on it, yet the
    // address is given, with the space in the path written as %20.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(session_bus_address(), "unix:path=" + spaced.str() + "/run%20dir/bus");
    close(fd);
}

} // namespace
} // namespace velta::host
