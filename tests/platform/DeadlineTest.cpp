/*
 * Pins down two conversions against one fixed now: DeadlineAfter turns a time-out into a point on
 * the steady clock, and PollMilliseconds turns such a point back into an int wait. Both are held
 * to clamp at the ends of their range instead of wrapping.
 */
#include "platform/Deadline.h"

#include <gtest/gtest.h>

#include <climits>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace solvane::platform {

TEST(Deadline, AnyTimeoutBecomesADeadlineInTheClocksRange)
{
    const SteadyTime now = steady_clock::now();
    EXPECT_EQ(DeadlineAfter(1500ms, now), now + 1500ms);
    EXPECT_EQ(DeadlineAfter(0ms, now), now);
    EXPECT_EQ(DeadlineAfter(-5ms, now), now) << "a negative time-out is none";
    EXPECT_EQ(DeadlineAfter(milliseconds::max(), now), SteadyTime::max()) << "no overflow into the past";
    // About 4.6e18 ms where long has 64 bits, far more than a nanosecond clock can count, so a
    // plain addition would overflow.
    EXPECT_GT(DeadlineAfter(milliseconds(LONG_MAX / 2), now), now);
}

TEST(Deadline, PollWaitsAreNeverNegativeNorBeyondAnInt)
{
    const SteadyTime now = steady_clock::now();
    struct Case {
        SteadyTime deadline;
        int expected;
    };
    for (const Case& c : {
             Case{now + 1500ms, 1500},
             Case{now + 1500us, 2},  // rounded up: never ends short of the deadline
             Case{now, 0},
             Case{now - 1h, 0},
             Case{now + milliseconds(INT_MAX), INT_MAX},
             Case{now + milliseconds(INT_MAX) + 1ms, INT_MAX},
             Case{SteadyTime::max(), INT_MAX},
         })
        EXPECT_EQ(PollMilliseconds(c.deadline, now), c.expected);
}

}  // namespace solvane::platform
