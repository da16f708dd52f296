#include "platform/Clock.h"
#include "platform/ServingClock.h"
#include "platform/WindowSystemServing.h"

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

namespace solvane::platform {

namespace {

// A clock that wakes a fixed time late from every pause, as a loaded machine
// does, and records what it was asked.
class LateClock final : public Clock {
public:
    explicit LateClock(std::chrono::milliseconds lateness, bool moves = true) : lateness_(lateness), moves_(moves) {}
    std::chrono::milliseconds Now() override { return now_; }
    void Sleep(std::chrono::milliseconds duration) override
    {
        asked.push_back(duration);
        if (moves_)
            now_ += duration + lateness_;
    }
    std::vector<std::chrono::milliseconds> asked;

private:
    std::chrono::milliseconds lateness_;
    bool moves_;
    std::chrono::milliseconds now_{1000};
};

}  // namespace

// A pause on the user-interface thread is taken in slices with the window
// served between them; a late wake-up is taken off the slices that follow, so
// a long pause lasts its length, never less and not a slice's lateness more
// per slice.
TEST(ServingClock, SlicesAPauseWithoutAddingUpLateness)
{
    struct Case {
        std::chrono::milliseconds lateness;
        std::chrono::milliseconds pause;
        std::chrono::milliseconds longestAllowed;
    };
    for (const Case c : {Case{0ms, 1000ms, 1000ms}, Case{0ms, 30ms, 30ms}, Case{2ms, 1000ms, 1003ms},
                         Case{60ms, 1000ms, 1061ms}}) {
        SCOPED_TRACE(c.lateness.count());
        LateClock late(c.lateness);
        ServingClock serving(late);
        int served = 0;
        test_hooks::SetWindowSystemServedHook([&] { ++served; });
        const auto start = late.Now();
        {
            const WindowSystemServing scope;
            serving.Sleep(c.pause);
        }
        test_hooks::SetWindowSystemServedHook({});
        const auto lasted = late.Now() - start;
        EXPECT_GE(lasted, c.pause);
        EXPECT_LE(lasted, c.longestAllowed);
        EXPECT_EQ(served, static_cast<int>(late.asked.size()));
        for (const auto slice : late.asked)
            EXPECT_LE(slice, ServingClock::kSlice);
        if (c.lateness == 0ms) {
            EXPECT_EQ(late.asked.size(), static_cast<std::size_t>((c.pause + ServingClock::kSlice - 1ms) / ServingClock::kSlice));
        }
    }
}

// Outside a serving scope a pause is the wrapped clock's own; on a clock that
// stands still the slices still add up to the pause and end.
TEST(ServingClock, PausesAsTheWrappedClockOutsideAScopeAndEndsOnAStillClock)
{
    LateClock late(0ms);
    ServingClock serving(late);
    serving.Sleep(1000ms);
    EXPECT_EQ(late.asked, std::vector<std::chrono::milliseconds>{1000ms});

    LateClock still(0ms, false);
    ServingClock servingStill(still);
    {
        const WindowSystemServing scope;
        servingStill.Sleep(120ms);
    }
    EXPECT_EQ(still.asked, (std::vector<std::chrono::milliseconds>{50ms, 50ms, 20ms}));
}

}  // namespace solvane::platform
