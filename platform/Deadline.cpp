#include "platform/Deadline.h"

#include <algorithm>
#include <climits>

namespace solvane::platform {

SteadyTime DeadlineAfter(std::chrono::milliseconds timeout, SteadyTime now)
{
    using namespace std::chrono;
    if (timeout.count() <= 0)
        return now;
    // Compared in milliseconds, where the clock's whole range fits.
    const auto room = duration_cast<milliseconds>(SteadyTime::max() - now);
    if (timeout >= room)
        return SteadyTime::max();
    return now + timeout;
}

int PollMilliseconds(SteadyTime deadline, SteadyTime now)
{
    if (deadline <= now)
        return 0;
    // Rounded up, so a wait never ends just short of its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(left, INT_MAX));
}

}  // namespace solvane::platform
