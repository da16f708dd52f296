/*
 * Checks how two version bytes become a number, what a new parameter record holds and how halves
 * are rounded; the tests share no state and can run in any order.
 */
#include "link/DeviceBlocks.h"

#include <gtest/gtest.h>

using namespace solvane::link;

TEST(FirmwareVersion, DecodesMajorAndMinorBytes)
{
    struct Case {
        std::uint8_t major, minor;
        float stored;
        bool fourOrAbove;
    };
    // A minor byte below 10 counts as tenths and a larger one as hundredths, so 3 and 30 both give
    // 4.3. 3.99 must stay below 4 and not be rounded up to it.
    const Case cases[] = {
        {4, 3, 4.3f, true}, {4, 30, 4.3f, true}, {4, 0, 4.0f, true},   {3, 99, 3.99f, false},
        {3, 4, 3.4f, false}, {4, 10, 4.1f, true}, {3, 39, 3.39f, false}, {0, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        const FirmwareVersion v = DecodeFirmwareVersion(c.major, c.minor);
        EXPECT_EQ(v.stored, c.stored) << int(c.major) << "." << int(c.minor);
        EXPECT_EQ(v.unrounded >= 4.0f, c.fourOrAbove) << int(c.major) << "." << int(c.minor);
    }
    // The target compares equal to the float 4.3 the program carries.
    EXPECT_EQ(DecodeFirmwareVersion(4, 3).stored, 4.3f);
}

TEST(DeviceParameters, StartValues)
{
    const DeviceParameters p;
    EXPECT_EQ(p.parameter1, 30.0f);
    EXPECT_EQ(p.parameter0, 0.0f);
    EXPECT_EQ(p.firmwareVersion, 0.0f);
    EXPECT_EQ(p.hardwareNumber, 0);
    EXPECT_EQ(p.parameter15, 0u);
}

// A half goes towards plus infinity: -0.5 gives 0, where std::round would give -1.
TEST(RoundTo, HalfGoesUp)
{
    EXPECT_DOUBLE_EQ(RoundTo(1.23456, 4), 1.2346);
    EXPECT_DOUBLE_EQ(RoundTo(30.004, 2), 30.0);
    EXPECT_DOUBLE_EQ(RoundTo(30.006, 2), 30.01);
    EXPECT_DOUBLE_EQ(RoundTo(-0.5, 0), 0.0);
}
