// The reachability check where the system lets the user send no ping: in a
// network namespace of the test's own whose ping_group_range leaves every
// group out, as an ordinary user, the check says so and tries the
// controller's ADS port instead.

#include "link/CIcmpEcho.h"

#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

using namespace solvane;
using solvane::test::BringLoopbackUp;

namespace {

bool NoGroupMayPing()
{
    const int fd = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, "1 0", 3) == 3;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// What the child found, as its exit status.
enum : int { kOk = 0, kNoNamespace = 90, kNoUser, kPingsAllowed, kNotSaid, kListenerMissed, kSilentAnswered, kTooSoon };

TEST(Reachability, WithoutPermissionToPingTheAdsPortIsTriedAndTheReasonSaid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make the network namespace and become an ordinary user (CI runs as root)";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp() || !NoGroupMayPing())
            ::_exit(kNoNamespace);
        // The controller's port, listening inside the namespace.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(48898);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4) != 0)
            ::_exit(kNoNamespace);
        // An ordinary user: nobody.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(kNoUser);
        if (link::CIcmpEcho::Limitation().empty())
            ::_exit(kPingsAllowed);
        if (link::CIcmpEcho::Limitation().find("48898") == std::string::npos)
            ::_exit(kNotSaid);
        if (!link::CIcmpEcho().Ping("127.0.0.1", 1000))
            ::_exit(kListenerMissed);
        // No route in the namespace: nothing answers, nothing leaves it.
        if (link::CIcmpEcho().Ping("10.9.9.9", 300))
            ::_exit(kSilentAnswered);
        ::_exit(kOk);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int found = WEXITSTATUS(status);
    if (found == kNoNamespace)
        GTEST_SKIP() << "no network namespace of the test's own here";
    EXPECT_EQ(found, kOk) << "91: no user switch, 92: pings allowed all the same, 93: the reason does not name the "
                             "port, 94: the listening port not found, 95: an address nobody has answered";
}

}  // namespace
