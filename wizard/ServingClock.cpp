#include "wizard/ServingClock.h"

#include "wizard/QtWindowMessages.h"
#include "wizard/WindowSystemServing.h"

#include <algorithm>

namespace solvane::wizard {

void ServingClock::Sleep(std::chrono::milliseconds duration)
{
    if (!WaitsServeWindowSystem()) {
        inner_.Sleep(duration);
        return;
    }
    // Each slice wakes a little late and serving takes its time; measured
    // against the pause's end, that lateness is taken off the next slice
    // instead of adding up over a long pause. The clock counts whole
    // milliseconds, so one more is allowed for (a pause never ends early),
    // and the counted rest bounds the loop on a clock that stands still.
    const auto end = inner_.Now() + duration + std::chrono::milliseconds{1};
    auto remaining = duration;
    while (remaining.count() > 0) {
        const auto slice = std::min(remaining, kSlice);
        inner_.Sleep(slice);
        ServeWindowSystem();
        remaining = std::min(remaining - slice, end - inner_.Now());
    }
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
