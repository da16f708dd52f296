#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace solvane::platform {

// A socket time-out of zero waits forever, so a fast clock must never round a
// wait down to nothing.
TEST(ScaledClock, KernelWaitsShrinkByTheFactorButNeverToZero)
{
    EXPECT_EQ(ScaledClock(100).WallTime(30ms), 300us);
    EXPECT_EQ(ScaledClock(1).WallTime(30ms), 30ms);
    EXPECT_EQ(ScaledClock(1e9).WallTime(30ms), 1us);
    EXPECT_EQ(ScaledClock(100).WallTime(0ms), 0us);
    EXPECT_EQ(SystemClock().WallTime(30ms), 30ms);
}

}  // namespace solvane::platform
