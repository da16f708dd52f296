// The wizard's clock: pauses sliced with the window served between slices,
// and the posts of window messages to a window that may go.

#include "wizard/QtWindowMessages.h"
#include "wizard/ServingClock.h"
#include "wizard/WindowSystemServing.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace solvane::wizard {

namespace {

// A clock that wakes a fixed time late from every pause, as a loaded machine
// does, and records what it was asked.
class LateClock final : public platform::Clock {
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

}  // namespace solvane::wizard

namespace solvane::wizard {

namespace {

class Receiver final : public QObject {
public:
    int received = 0;

protected:
    bool event(QEvent* e) override
    {
        if (WindowMessageEvent::From(e) != nullptr) {
            ++received;
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace

// Serving the user at a procedure's fixed points dispatches what waits for
// the window; a window that was destroyed is never posted to again.
TEST(EventWindow, PostsArriveWhenTheUserIsServedAndNeverAfterTheWindowWent)
{
    platform::ScaledClock fast(1000);
    ServingClock clock(fast);
    Receiver receiver;
    EventWindow window(&receiver);
    platform::PostWindowMessage(&window, platform::WM_DEVICE_NOTIFY, 1, 2);
    EXPECT_EQ(receiver.received, 0) << "posting dispatches nothing by itself";
    clock.Serve();
    EXPECT_EQ(receiver.received, 1);

    auto gone = std::make_unique<Receiver>();
    EventWindow goneWindow(gone.get());
    gone.reset();
    EXPECT_EQ(goneWindow.Object(), nullptr);
    // A new object may take the gone one's place in memory: a window that
    // kept the old pointer would post to it.
    auto successor = std::make_unique<Receiver>();
    platform::PostWindowMessage(&goneWindow, platform::WM_DEVICE_NOTIFY, 1, 2);
    clock.Serve();
    EXPECT_EQ(successor->received, 0);
    EXPECT_EQ(receiver.received, 1);
    // Positive control: the successor takes what is posted to it.
    EventWindow successorWindow(successor.get());
    platform::PostWindowMessage(&successorWindow, platform::WM_DEVICE_NOTIFY, 1, 2);
    clock.Serve();
    EXPECT_EQ(successor->received, 1);
}

}  // namespace solvane::wizard
