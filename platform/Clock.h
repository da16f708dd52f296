#pragma once
// Time seam: every pause and time-out of the procedure goes through a Clock,
// so tests can run the long waits (10 s answer time-out, 30 s busy link,
// 8.5 s of download pauses) in milliseconds.

#include <chrono>
#include <functional>

namespace solvane::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time since an arbitrary start.
    virtual std::chrono::milliseconds Now() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // How long a wait of this clock's duration lasts on the wall clock, for
    // waits the kernel does for us (socket time-outs).
    virtual std::chrono::microseconds WallTime(std::chrono::milliseconds duration) { return duration; }
    // Whether a wait for an answer that began at since (a Now() of this
    // clock) has run longer than limit: the time-out of a wait that is
    // expected to end with the answer.
    virtual bool Expired(std::chrono::milliseconds since, std::chrono::milliseconds limit)
    {
        return Now() - since > limit;
    }

    // Serving the user meanwhile. A procedure running on a window's thread
    // calls Serve() at its fixed points (everything waiting for the window is
    // handled) and ServeRepaints() where nothing but repainting may run (no
    // handler may start a second command); a clock without a window does
    // nothing. The window's clock decides what serving means.
    virtual void Serve() {}
    virtual void ServeRepaints() {}
};

// Real time.
Clock& SystemClock();

// A pause of clock taken in slices of at most slice, serve called after each:
// how a window's clock keeps its window alive through a long pause. The
// lateness of each slice is taken off the next, against the pause's end,
// instead of adding up; one more millisecond is allowed for (the clock counts
// whole ones), so the pause never ends early.
void SleepInSlices(Clock& clock, std::chrono::milliseconds duration, std::chrono::milliseconds slice,
                   const std::function<void()>& serve);

// Real time run faster by a factor: Now() advances factor times as fast as the
// wall clock and Sleep() waits duration / factor. Threads keep interleaving as
// they would, only sooner. A wait for an answer still expires no sooner than
// half a second of real time (or its whole limit, when shorter): the threads
// that bring the answer run no faster on a loaded machine.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double factor);
    std::chrono::milliseconds Now() override;
    void Sleep(std::chrono::milliseconds duration) override;
    std::chrono::microseconds WallTime(std::chrono::milliseconds duration) override;
    bool Expired(std::chrono::milliseconds since, std::chrono::milliseconds limit) override;

    static constexpr std::chrono::milliseconds kLeastRealAnswerWait{500};

private:
    double factor_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace solvane::platform
