#pragma once
// The wizard's clock: its pauses on the user-interface thread keep the window
// alive. While the window system is to be served during waits
// (WindowSystemServing), a pause is taken in short slices with the window
// system served between them; elsewhere, and on other threads, it pauses as
// the clock it wraps. Serving the user meanwhile takes the user-interface
// thread's waiting events off its queue (repaint requests only, where
// nothing else may run).

#include "platform/Clock.h"

namespace solvane::wizard {

class ServingClock final : public platform::Clock {
public:
    // Longest time the window goes unserved within a pause.
    static constexpr std::chrono::milliseconds kSlice{50};

    explicit ServingClock(platform::Clock& inner) : inner_(inner) {}
    std::chrono::milliseconds Now() override { return inner_.Now(); }
    void Sleep(std::chrono::milliseconds duration) override;
    std::chrono::microseconds WallTime(std::chrono::milliseconds duration) override { return inner_.WallTime(duration); }
    bool Expired(std::chrono::milliseconds since, std::chrono::milliseconds limit) override
    {
        return inner_.Expired(since, limit);
    }
    void Serve() override;
    void ServeRepaints() override;

private:
    platform::Clock& inner_;
};

}  // namespace solvane::wizard
