#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace solvane::platform;

namespace {

std::string UniqueName()
{
    return "SOLVANEFWUPDATE-test-" + std::to_string(getpid());
}

// The holder runs in a child process: the lock is per process, as it must be.
pid_t HoldInChild(const std::string& name, int readyPipe)
{
    const pid_t pid = fork();
    if (pid == 0) {
        SingleInstanceLock lock(name);
        const char c = lock.AlreadyExists() ? 'x' : 'k';
        [[maybe_unused]] ssize_t n = write(readyPipe, &c, 1);
        pause();
        _exit(0);
    }
    return pid;
}

}  // namespace

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstIsKilled)
{
    const std::string name = UniqueName();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = HoldInChild(name, fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    ASSERT_EQ(c, 'k');
    {
        SingleInstanceLock second(name);
        EXPECT_TRUE(second.AlreadyExists());
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    SingleInstanceLock third(name);
    EXPECT_FALSE(third.AlreadyExists());
    close(fds[0]);
    close(fds[1]);
    unlink(SingleInstanceLock::PathFor(name).c_str());
}
