/*
 * Pauses through the wrapped clock, whole or sliced as one check at the start decides.
 */
#include "platform/ServingClock.h"

#include "platform/WindowSystemServing.h"

#include <algorithm>

namespace solvane::platform {

void ServingClock::Sleep(std::chrono::milliseconds duration)
{
    if (!WaitsServeWindowSystem()) {
        inner_.Sleep(duration);
        return;
    }
    while (duration.count() > 0) {
        const auto slice = std::min(duration, kSlice);
        inner_.Sleep(slice);
        // Nominal time is deducted, so serving lengthens the pause.
        duration -= slice;
        ServeWindowSystem();
    }
}

}  // namespace solvane::platform
