#include "platform/HostAddress.h"
#include "platform/Network.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace solvane::platform;

TEST(HostAddress, ParsesOnlyDottedDecimal)
{
    EXPECT_EQ(ParseIPv4("192.168.1.10"), (IPv4{192, 168, 1, 10}));
    EXPECT_EQ(ParseIPv4("0.0.0.0"), (IPv4{0, 0, 0, 0}));
    // The last entry has four parts in range, 0001 being 1: its spelling is refused, not its
    // value.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "0001.2.3.4"})
        EXPECT_FALSE(ParseIPv4(bad).has_value()) << bad;
    EXPECT_EQ(FormatIPv4({10, 0, 0, 7}), "10.0.0.7");
}

TEST(HostAddress, NetworksAreParsedStrictlyAndTheirHostsCounted)
{
    struct Case {
        const char* text;
        const char* network;  // nullptr: refused
        std::uint64_t hosts;
    };
    const Case cases[] = {
        {"192.168.1.0/24", "192.168.1.0/24", 254}, {"192.168.1.77/24", "192.168.1.0/24", 254},
        {"10.1.2.3/16", "10.1.0.0/16", 65534},     {"10.1.2.3/31", "10.1.2.2/31", 2},
        {"10.1.2.3/32", "10.1.2.3/32", 1},         {"0.0.0.0/0", "0.0.0.0/0", 4294967294u},
        {"10.1.2.3/33", nullptr, 0},               {"10.1.2.3", nullptr, 0},
        {"10.1.2/24", nullptr, 0},                 {"10.1.2.3/", nullptr, 0},
        {"10.1.2.3/2x", nullptr, 0},               {"10.1.2.3/024", nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto n = ParseNetwork(c.text);
        if (c.network == nullptr) {
            EXPECT_FALSE(n.has_value()) << c.text;
            continue;
        }
        // Fatal, since the next lines dereference n.
        ASSERT_TRUE(n.has_value()) << c.text;
        EXPECT_EQ(FormatNetwork(*n), c.network);
        EXPECT_EQ(n->HostCount(), c.hosts) << c.text;
    }
    const IPv4Network n = *ParseNetwork("192.168.1.0/24");
    // Indexes start behind the network address, so the last is HostCount() - 1, here 253. The
    // broadcast address .255 is no host, yet the network contains it.
    EXPECT_EQ(n.Host(0), (IPv4{192, 168, 1, 1}));
    EXPECT_EQ(n.Host(253), (IPv4{192, 168, 1, 254}));
    EXPECT_TRUE(n.Contains({192, 168, 1, 255}));
    EXPECT_FALSE(n.Contains({192, 168, 2, 1}));
}

TEST(HostAddress, TheInterfacesIncludeLoopbackSaidAsSuch)
{
    bool loopback = false;
    for (const InterfaceAddress& a : InterfaceAddresses()) {
        EXPECT_GE(a.prefixLength, 0);
        EXPECT_LE(a.prefixLength, 32);
        if (a.address == IPv4{127, 0, 0, 1}) {
            loopback = true;
            EXPECT_TRUE(a.loopback);
            EXPECT_EQ(a.prefixLength, 8);
        }
    }
    EXPECT_TRUE(loopback) << "127.0.0.1 is not among the interfaces";
}

TEST(HostAddress, PrefersANonLoopbackAddress)
{
    const std::optional<IPv4> address = FirstInterfaceAddress();
    // None where the machine has no other interface up.
    if (!address)
        GTEST_SKIP() << "no non-loopback interface on this machine";
    EXPECT_FALSE(IsLoopback(*address));
}

TEST(HostAddress, LocalAddressOfAConnectionIsWhereThePeerSeesItComeFrom)
{
    const IPv4 listenOn{{127, 81, 0, 1}};
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free one; getsockname then writes it into bound, which the
    // connect below needs.
    sockaddr_in bound = ToSockaddr(listenOn, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    socklen_t length = sizeof bound;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(LocalAddressOf(client), std::nullopt) << "not connected: no address yet";
    // The kernel completes the connection from the listen queue, so one thread can connect first
    // and accept afterwards.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    sockaddr_in peer{};
    length = sizeof peer;
    const int accepted = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(LocalAddressOf(client), FromSockaddr(peer));
    EXPECT_EQ(FromSockaddr(bound), listenOn);
    for (int fd : {accepted, client, listener})
        ::close(fd);
}

TEST(HostAddress, NameLookupCanBeReplaced)
{
    EXPECT_EQ(ResolveIPv4("127.0.0.9"), (IPv4{{127, 0, 0, 9}}));
    EXPECT_EQ(ResolveIPv4("no-such-host.invalid"), std::nullopt);
    test_hooks::SetNameLookup([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(ResolveIPv4("127.0.0.9"), std::nullopt);
    // An empty function brings the default lookup back; without it, later lookups in this process
    // would still find nothing.
    test_hooks::SetNameLookup({});
    EXPECT_EQ(ResolveIPv4("127.0.0.9"), (IPv4{{127, 0, 0, 9}}));
}
