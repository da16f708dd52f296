// The ping: loopback answers, bad names fail at once, a host that drops echo
// requests fails after the time-out. The silent host is made inside the test:
// a network namespace of its own whose loopback ignores echo requests.

#include "platform/IcmpEcho.h"
#include "tests/support/OtherUser.h"

#include "tests/support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

using namespace solvane::platform;
using solvane::test::BringLoopbackUp;

namespace {

TEST(IcmpEcho, LoopbackAnswersWithEitherKindOfSocket)
{
    int kinds = 0;
    for (IcmpSocketKind kind : {IcmpSocketKind::Datagram, IcmpSocketKind::Raw}) {
        if (!IcmpSocketAvailable(kind))
            continue;  // datagram ICMP needs ping_group_range, raw ICMP needs privileges
        ++kinds;
        EXPECT_TRUE(IcmpEcho("127.0.0.1", 1000, kind));
        EXPECT_TRUE(IcmpEcho("127.0.0.1", 1000, kind)) << "each call has its own socket";
        EXPECT_TRUE(IcmpEcho("localhost", 1000, kind));
    }
    if (kinds == 0)
        GTEST_SKIP() << "this process may open no ICMP socket";
    EXPECT_TRUE(IcmpEcho("127.0.0.1", 1000));
}

TEST(IcmpEcho, UnresolvableNameFailsWithoutWaiting)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(IcmpEcho("no-such-host.invalid", 2000));
    EXPECT_FALSE(IcmpEcho("", 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

// A user who may open no ICMP socket (here: a raw one, as an unprivileged
// user) waits out the time-out as for a silent host, so that the update's
// reconnect tries keep their pace for a controller that is still starting.
TEST(IcmpEcho, AnEchoThatCannotBeSentFailsAfterTheTimeout)
{
    if (!solvane::test::CanActAsAnotherUser())
        GTEST_SKIP() << "only root can act as an unprivileged user (CI runs as root)";
    const int status = solvane::test::RunAsAnotherUser([] {
        if (IcmpSocketAvailable(IcmpSocketKind::Raw))
            return 77;
        const auto start = std::chrono::steady_clock::now();
        const bool answered = IcmpEcho("127.0.0.1", 300, IcmpSocketKind::Raw);
        return !answered && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(300) ? 0 : 1;
    });
    ASSERT_NE(status, 77) << "an unprivileged user may open a raw ICMP socket here";
    EXPECT_EQ(status, 0) << "1: answered, or back before the time-out; 125: no user switch";
}

bool IgnoreEchoRequests(bool ignore)
{
    const int fd = ::open("/proc/sys/net/ipv4/icmp_echo_ignore_all", O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, ignore ? "1" : "0", 1) == 1;
    ::close(fd);
    return ok;
}

TEST(IcmpEcho, SilentHostFailsAfterTheTimeout)
{
    // The child enters a network namespace of its own; exit codes: 0 pass,
    // 1 fail, 77 cannot create the namespace here.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp() || !IgnoreEchoRequests(false))
            ::_exit(77);
        if (!IcmpEcho("127.0.0.1", 1000))
            ::_exit(1);  // the namespace's loopback answers before we silence it
        if (!IgnoreEchoRequests(true))
            ::_exit(77);
        const auto start = std::chrono::steady_clock::now();
        const bool answered = IcmpEcho("127.0.0.1", 300);
        const auto waited = std::chrono::steady_clock::now() - start;
        ::_exit(!answered && waited >= std::chrono::milliseconds(280) && waited < std::chrono::milliseconds(1500) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no rights to create a network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
