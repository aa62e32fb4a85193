// The lock that makes one process per website data store: a second holder is refused while the
// first lives, in this process or another, and the lock is free again once the holder is gone,
// even when it was killed.

#include "host/instance_lock.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velta::host {
namespace {

namespace fs = std::filesystem;
using State = InstanceLock::State;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velta-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    [[nodiscard]] std::string path() const { return (m_folder / "instance.lock").string(); }

    fs::path m_folder;
};

TEST_F(InstanceLockTest, ASecondHolderIsRefusedUntilTheFirstIsGone) {
    auto first = std::make_unique<InstanceLock>(path());
    EXPECT_EQ(first->state(), State::held_here);
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777U, 0600U);

    InstanceLock second(path());
    EXPECT_EQ(second.state(), State::held_elsewhere);
    EXPECT_EQ(second.error(), "");

    first.reset();
    InstanceLock third(path());
    EXPECT_EQ(third.state(), State::held_here);
    // A move keeps the one lock: the moved-from object lets nothing go when it ends.
    InstanceLock moved = std::move(third);
    EXPECT_EQ(moved.state(), State::held_here);
    EXPECT_EQ(third.state(), State::unavailable); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(InstanceLock(path()).state(), State::held_elsewhere);
}

TEST_F(InstanceLockTest, AnotherProcessHoldsItUntilItIsKilled) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held(path());
        const char answer = held.state() == State::held_here ? 'y' : 'n';
        (void)::write(ready[1], &answer, 1);
        ::pause();
        std::_Exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(InstanceLock(path()).state(), State::held_elsewhere);

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(InstanceLock(path()).state(), State::held_here);
}

TEST_F(InstanceLockTest, AFileThatCannotBeMadeOrIsALinkIsUnavailable) {
    InstanceLock missing_folder((m_folder / "gone" / "instance.lock").string());
    EXPECT_EQ(missing_folder.state(), State::unavailable);
    EXPECT_EQ(missing_folder.error(), "No such file or directory");

    fs::create_symlink(m_folder / "elsewhere", path());
    InstanceLock link(path());
    EXPECT_EQ(link.state(), State::unavailable);
    EXPECT_FALSE(fs::exists(m_folder / "elsewhere"));
}

} // namespace
} // namespace velta::host
