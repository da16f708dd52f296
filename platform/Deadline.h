#pragma once
// Time-outs handed to the system calls that wait (poll): a caller's time-out
// of any size becomes a deadline that never overflows the clock, and the wait
// left before it a number of milliseconds poll takes as meant, never negative
// (which poll reads as "forever") and never beyond its int.

#include <chrono>

namespace solvane::platform {

using SteadyTime = std::chrono::steady_clock::time_point;

// now + timeout, held at the clock's end; a negative time-out is none.
SteadyTime DeadlineAfter(std::chrono::milliseconds timeout, SteadyTime now = std::chrono::steady_clock::now());

// Milliseconds from now to the deadline, in 0 to INT_MAX; a wait that long
// runs out before the deadline, and the caller waits again.
int PollMilliseconds(SteadyTime deadline, SteadyTime now = std::chrono::steady_clock::now());

}  // namespace solvane::platform
