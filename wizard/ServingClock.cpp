/*
 * Adds Qt event handling to a wrapped clock, which always does its own serving first.
 */
#include "wizard/ServingClock.h"

#include "wizard/QtWindowMessages.h"
#include "wizard/WindowSystemServing.h"

namespace solvane::wizard {

void ServingClock::Sleep(std::chrono::milliseconds duration)
{
    // The answer is per thread, so other threads sleep plainly even while a scope lives.
    if (!WaitsServeWindowSystem()) {
        inner_.Sleep(duration);
        return;
    }
    platform::SleepInSlices(inner_, duration, kSlice, ServeWindowSystem);
}

void ServingClock::Serve()
{
    inner_.Serve();
    DrainMessageQueue();
}

void ServingClock::ServeRepaints()
{
    inner_.ServeRepaints();
    ProcessPaintMessages();
}

}  // namespace solvane::wizard
