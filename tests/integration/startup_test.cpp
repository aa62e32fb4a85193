/*
 * Checks how the program starts and how it gives up: the thread that builds the context, the exit
 * code and standard error text when a start fails, the quiet end of a second start, and the
 * request that claims a data store. Starts expected to end the process run inside EXPECT_EXIT, so
 * a child process takes the exit, while the second start returns its status to the test. Hosts
 * come from a factory handed to run_application, which lets a test supply a failing or recording
 * host, or show that no host was asked for.
 */
#include "app/context_thread.hpp"
#include "app/fatal.hpp"
#include "shell_fixture.hpp"
#include "test_support/null_host.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace {

using namespace velta;

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    std::size_t stack_size = 0;
    std::string name;
    std::string kernel_name;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    // The builder writes what it sees of its own thread into locals of the test. They are read
    // without a lock below, which holds because the call hands back the built context and so
    // returns after the builder is done.
    auto context = app::build_context_on_thread([&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack_size);
        pthread_attr_destroy(&attr);
        name = app::current_thread_name();
        // Linux limits a thread's name to 15 characters and a terminating zero, so 16 bytes are
        // enough. The kernel therefore holds only the first 15 characters of the longer name,
        // "generated skiff".
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        kernel_name = buffer;
        other_thread = pthread_equal(caller, pthread_self()) == 0;
        return config::build_context(test_support::test_inputs());
    });
    ASSERT_TRUE(context);
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack_size, 8U * 1024U * 1024U);
    EXPECT_EQ(name, "generated skiff context creation");
    EXPECT_EQ(kernel_name, "generated skiff");
    EXPECT_STREQ(app::current_thread_name(), "");
}

TEST(ContextThread, AFailedBuildGivesNoContextAndItsOwnMessage) {
    ::testing::internal::CaptureStderr();
    auto context = app::build_context_on_thread(
        []() -> Result<config::AppContext> { return fail("bad compiled-in address"); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(context);
    EXPECT_NE(err.find("bad compiled-in address"), std::string::npos);
}

using StartupDeathTest = ::testing::Test;

// From now on, in this thread and the threads it starts, the system's random source fails with
// EIO. For death tests only: it lasts as long as the process.
void break_random_source() {
    // A jump's last two numbers are the instructions to skip when the comparison holds and when it
    // does not. Another architecture skips 3 from the second entry and lands on the final ALLOW,
    // since call numbers mean something only for a known architecture. On x86-64, getrandom skips
    // 0 and gets EIO, while another call skips 1, past the error, to ALLOW.
    const std::array<sock_filter, 6> program = {{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    const sock_fprog filter{static_cast<unsigned short>(program.size()),
                            const_cast<sock_filter*>(program.data())};
    // The order matters: without no_new_privs the kernel refuses a filter from a process that
    // lacks CAP_SYS_ADMIN.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        // Code 3 differs from the 101 the death test expects, so a filter that was not installed
        // fails the test and cannot pass for a broken random source.
        std::fputs("could not install the seccomp filter\n", stderr);
        std::_Exit(3);
    }
}

TEST_F(StartupDeathTest, ARandomSourceThatFailsEndsWith101AndTheAssemblyMessage) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the filter that breaks the random source is written for x86-64";
#endif
    // The filter cannot be removed once installed, so it must go in within the child process that
    // EXPECT_EXIT starts; the tests after this one keep a working random source. The pattern is
    // anchored at both ends, so extra output on standard error fails the test too.
    EXPECT_EXIT(
        {
            break_random_source();
            app::run_application(test_support::test_inputs(),
                                 []() -> Result<std::unique_ptr<host::Host>> {
                                     return std::unique_ptr<host::Host>(
                                         std::make_unique<host::headless::HeadlessHost>());
                                 });
        },
        ::testing::ExitedWithCode(101),
        "^error while running VELTA: the system random source failed: Input/output error\n$");
}

TEST_F(StartupDeathTest, AWorkspaceAddressThatDoesNotParseEndsWith101BeforeAnyHostExists) {
    config::BuildInputs inputs = test_support::test_inputs();
    // The space inside the host name is what keeps the address from parsing.
    inputs.workspace_url = "https://exa mple.com/app/";
    EXPECT_EXIT(
        {
            app::run_application(inputs, []() -> Result<std::unique_ptr<host::Host>> {
                // This line is the trap: the pattern below allows exactly two lines on standard
                // error, the parse error and the panic text, so a call to the factory would break
                // the match.
                std::fputs("a host was made\n", stderr);
                return fail("no host in this test");
            });
        },
        ::testing::ExitedWithCode(101),
        "^[^\n]*exa mple[^\n]*\nthe generated Skiff `Context` panicked during creation\n$");
}

TEST_F(StartupDeathTest, AHostThatCannotStartEndsWith101) {
    EXPECT_EXIT(
        {
            app::run_application(test_support::test_inputs(),
                                 []() -> Result<std::unique_ptr<host::Host>> {
                                     // The factory's own error text comes out behind the "error
                                     // while running" prefix, unlike a window failure, which is
                                     // reported as a failed setup.
                                     return fail("cannot open display");
                                 });
        },
        ::testing::ExitedWithCode(101), "^error while running VELTA: cannot open display\n$");
}

TEST_F(StartupDeathTest, AWindowThatCannotBeCreatedEndsWith101) {
    EXPECT_EXIT(
        {
            app::run_application(test_support::test_inputs(),
                                 []() -> Result<std::unique_ptr<host::Host>> {
                                     auto host = std::make_unique<host::headless::HeadlessHost>();
                                     // The failure is armed while the pointer still has its
                                     // concrete type, before it is moved into a pointer to the
                                     // base class. The factory itself succeeds, so the start gets
                                     // past the host and stops at the window.
                                     host->fail_next_window_creation("no room on the screen");
                                     return std::unique_ptr<host::Host>(std::move(host));
                                 });
        },
        ::testing::ExitedWithCode(101), "^Failed to setup app: no room on the screen\n$");
}

// A second start on a store another process runs on: the program ends with 0 at once, having
// made no window; the one line on standard error only when the running process could not be
// reached to show its window.
struct SecondStartCase {
    // Becomes the suffix of the test's name, so it has to be unique in the suite and made of
    // letters, digits and underscores.
    const char* name;
    host::InstanceClaim claim;
    // The whole of standard error, compared for equality, so an unexpected extra line fails the
    // case.
    const char* stderr_text;
};

class SecondStart : public ::testing::TestWithParam<SecondStartCase> {};

TEST_P(SecondStart, EndsWithZeroBeforeAnyWindow) {
    // Kept outside the host because the factory gives the host away in a unique_ptr; the test
    // reads these records after run_application has returned.
    struct Seen {
        std::vector<host::InstanceRequest> requests;
        int windows = 0;
        bool ran = false;
    } seen;
    class SecondStartHost final : public test_support::NullHost {
    public:
        SecondStartHost(host::InstanceClaim claim, Seen& seen) : m_claim(claim), m_seen(seen) {}
        host::InstanceClaim claim_instance(const host::InstanceRequest& request) override {
            m_seen.requests.push_back(request);
            return m_claim;
        }
        // Counts before failing, so even an attempt that yields no window shows up in the test.
        Result<host::Window*> create_window(const host::WindowSpec& /*spec*/) override {
            ++m_seen.windows;
            return fail("no windows here");
        }
        int run(host::HostObserver& /*observer*/) override {
            m_seen.ran = true;
            return 0;
        }

    private:
        host::InstanceClaim m_claim;
        Seen& m_seen;
    };
    ::testing::internal::CaptureStderr();
    // No death test here: this path returns its status to the caller, so the records in `seen`
    // stay readable in the same process.
    const int status = app::run_application(
        test_support::test_inputs(), [&]() -> Result<std::unique_ptr<host::Host>> {
            return std::unique_ptr<host::Host>(
                std::make_unique<SecondStartHost>(GetParam().claim, seen));
        });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, GetParam().stderr_text);
    // An assertion and not an expectation, because the next lines index the first request. It also
    // rules out a second claim during one start.
    ASSERT_EQ(seen.requests.size(), 1U);
    EXPECT_EQ(seen.requests[0].application_id, "app.velta.desktop");
    EXPECT_EQ(seen.requests[0].data_store_identifier, std::nullopt);
    EXPECT_EQ(seen.windows, 0);
    EXPECT_FALSE(seen.ran);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, SecondStart,
    ::testing::Values(SecondStartCase{"handed_over", host::InstanceClaim::handed_over, ""},
                      SecondStartCase{"running_elsewhere", host::InstanceClaim::running_elsewhere,
                                      "VELTA is already running on this website data; with no "
                                      "session bus it cannot be asked to show its window\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(InstanceRequest, NamesTheFirstWindowsPersistentStore) {
    struct Case {
        const char* store; // the build's web data store setting
        std::optional<std::array<std::uint8_t, 16>> expected_identifier;
        bool claimed;
    };
    // The setting's 32 hexadecimal digits give 16 bytes, two digits to a byte in written order:
    // "00" is 0x00, "11" is 0x11, and the final "ff" is 0xff.
    const std::array<std::uint8_t, 16> named = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    // Two kinds of absence are told apart: a request whose identifier is nullopt still makes a
    // claim, while "incognito" yields no request at all.
    for (const Case& c :
         {Case{"", std::nullopt, true}, Case{"00112233445566778899aabbccddeeff", named, true},
          Case{"incognito", std::nullopt, false}}) {
        SCOPED_TRACE(c.store);
        config::BuildInputs inputs = test_support::test_inputs();
        inputs.web_data_store = c.store;
        const auto context = config::build_context(inputs);
        ASSERT_TRUE(context);
        const auto request = app::instance_request(context->settings);
        ASSERT_EQ(request.has_value(), c.claimed);
        if (request) {
            EXPECT_EQ(request->application_id, "app.velta.desktop");
            EXPECT_EQ(request->data_store_identifier, c.expected_identifier);
        }
    }
    // With no window configured there is no first window whose store could be claimed, so no
    // request results.
    config::AppSettings no_window = config::build_context(test_support::test_inputs())->settings;
    no_window.app.windows.clear();
    EXPECT_EQ(app::instance_request(no_window), std::nullopt);
}

} // namespace
