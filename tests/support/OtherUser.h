#pragma once
// Another user of this machine, for the tests that need a second one: a
// child process that becomes the unprivileged user "nobody" and runs a
// function as that user. Only root can switch users (CI runs the tests as
// root); a test without it says so and skips.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace solvane::test {

inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

inline bool CanActAsAnotherUser()
{
    return ::geteuid() == 0;
}

// The child's exit status is what body returns; 125 when it could not
// become the other user. Returns the child, or -1. In a test process with
// threads (a simulator's, a link's), body only calls the system: what it
// needs is made before.
inline pid_t StartAsAnotherUser(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::getuid() != kOtherUser)
        ::_exit(125);
    ::_exit(body());
}

// Runs body as the other user and waits for it: its exit status, or -1.
inline int RunAsAnotherUser(const std::function<int()>& body)
{
    const pid_t child = StartAsAnotherUser(body);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace solvane::test
