#pragma once
// A clock whose pauses on the user-interface thread keep the window alive:
// while the window system is to be served during waits (WindowSystemServing),
// a pause is taken in short slices with the window system served between
// them. Elsewhere, and on other threads, it pauses as the clock it wraps.

#include "platform/Clock.h"

namespace solvane::platform {

class ServingClock final : public Clock {
public:
    // Longest time the window goes unserved within a pause.
    static constexpr std::chrono::milliseconds kSlice{50};

    explicit ServingClock(Clock& inner) : inner_(inner) {}
    std::chrono::milliseconds Now() override { return inner_.Now(); }
    void Sleep(std::chrono::milliseconds duration) override;
    std::chrono::microseconds WallTime(std::chrono::milliseconds duration) override { return inner_.WallTime(duration); }

private:
    Clock& inner_;
};

}  // namespace solvane::platform
