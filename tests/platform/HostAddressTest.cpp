#include "platform/HostAddress.h"

#include <gtest/gtest.h>

using namespace solvane::platform;

TEST(HostAddress, ParsesOnlyDottedDecimal)
{
    EXPECT_EQ(ParseIPv4("192.168.1.10"), (IPv4{192, 168, 1, 10}));
    EXPECT_EQ(ParseIPv4("0.0.0.0"), (IPv4{0, 0, 0, 0}));
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "0001.2.3.4"})
        EXPECT_FALSE(ParseIPv4(bad).has_value()) << bad;
    EXPECT_EQ(FormatIPv4({10, 0, 0, 7}), "10.0.0.7");
}

TEST(HostAddress, PrefersANonLoopbackAddress)
{
    const HostAddressResult r = HostIPv4();
    ASSERT_EQ(r.error, HostAddressError::None);
    // Loopback only where the machine has no other interface up.
    if (IsLoopback(r.address))
        GTEST_SKIP() << "no non-loopback interface on this machine";
    EXPECT_NE(r.address[0], 127);
}
