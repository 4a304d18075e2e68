/*
 * Checks that a name has one holder at a time, both within a process and across a fork. A second
 * guard on a held name fails at once and succeeds after the first is released, destroyed, or lost
 * with its process. Names come from UniqueName, so it must be called inside a running test. In the
 * fork test a pipe tells the parent when the child has tried the guard, and ChildProcess makes the
 * child's death a step that finishes before the next Acquire.
 */
#include "platform/system/SingleInstance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vyra {
namespace {

// Unique per process and test, so runs never meet a real station or each other.
std::string UniqueName() {
    // Null outside a running test, so this can't serve a global or a static initialiser.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return "vyra-test-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "." +
           info->name();
}

// Kills and reaps the child whatever happens, so a failed check never leaves it behind.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    ~ChildProcess() { KillAndReap(); }

    // True once the child is gone for good.
    bool KillAndReap() {
        // To kill(), 0 means the caller's process group and -1 nearly every process, so neither
        // may get past this check.
        if (m_pid <= 0) {
            return true;
        }
        ::kill(m_pid, SIGKILL);
        // kill() returns before the process is gone. Waiting for it ensures that its descriptors
        // are closed, and a guard it held is free, when this returns.
        pid_t reaped;
        do {
            reaped = ::waitpid(m_pid, nullptr, 0);
        } while (reaped < 0 && errno == EINTR);
        // Makes the destructor do nothing after an explicit call; the kernel may already have
        // given the old number to another process.
        m_pid = -1;
        return reaped > 0;
    }

private:
    pid_t m_pid;
};

TEST(SingleInstanceTest, SecondGuardWithTheSameNameWaitsForTheFirst) {
    const std::string name = UniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.Acquire());
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(first.Acquire()) << "taking a held guard again keeps it";

    SingleInstance second(name);
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.IsHeld());

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(second.Acquire());
    EXPECT_TRUE(second.IsHeld());
}

TEST(SingleInstanceTest, DestroyedGuardIsFree) {
    const std::string name = UniqueName();
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.Acquire());
    }
    SingleInstance second(name);
    EXPECT_TRUE(second.Acquire());
}

TEST(SingleInstanceTest, GuardOfAKilledProcessIsFreedByTheKernel) {
    const std::string name = UniqueName();
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // Made before the fork, so the child only has to make system calls.
    SingleInstance childGuard(name);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        const char answer = childGuard.Acquire() ? '1' : '0';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &answer, 1);
        // The child must stay alive to keep its guard. The loop also keeps it from running on into
        // the parent's checks, even if a handled signal ends a pause.
        for (;;) {
            ::pause();
        }
    }
    ChildProcess child(pid);
    ::close(ready[1]);

    pollfd readable{ready[0], POLLIN, 0};
    char answer = 0;
    // A child that dies early closes the pipe, which also wakes poll; the read then gives 0 bytes
    // and the next check fails.
    ASSERT_EQ(::poll(&readable, 1, 10'000), 1) << "the child never reported";
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, '1') << "the child could not take the guard";

    SingleInstance parentGuard(name);
    EXPECT_FALSE(parentGuard.Acquire());
    ASSERT_TRUE(child.KillAndReap());
    EXPECT_TRUE(parentGuard.Acquire());
}

TEST(SingleInstanceTest, DifferentNamesDoNotClash) {
    const std::string name = UniqueName();
    SingleInstance first(name + "-a");
    SingleInstance second(name + "-b");
    EXPECT_TRUE(first.Acquire());
    EXPECT_TRUE(second.Acquire());
}

TEST(SingleInstanceTest, NamesMustFitTheSocketAddressWhole) {
    // The address holds 108 bytes, one of them the leading zero of the abstract namespace.
    const struct {
        std::size_t length;
        bool acquired;
    } cases[] = {{107, true}, {108, false}, {300, false}};
    const std::string name = UniqueName();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string padded = name;
        // The unique part is about 70 characters, so even 107 pads it and doesn't cut it. With the
        // leading zero, 107 fills the 108 bytes exactly and 108 would need 109.
        padded.resize(c.length, 'x');
        SingleInstance guard(padded);
        EXPECT_EQ(guard.Acquire(), c.acquired);
    }
    EXPECT_FALSE(SingleInstance("").Acquire());
}

}  // namespace
}  // namespace vyra
