#pragma once
// The window's clock: a pause on the window's thread, while the wizard works
// on it, is taken in short slices with the thread's queue pumped between them
// (the filter decides what of it may run), so the window keeps painting,
// moving its progress bar and answering the window manager. Elsewhere, and
// on other threads, it pauses as the clock it wraps.

#include "platform/Clock.h"

#include <functional>

#include <windows.h>

namespace solvane::winwizard {

class PumpingClock final : public platform::Clock {
public:
    static constexpr std::chrono::milliseconds kSlice{50};

    // admit: whether a message taken off the queue while working is
    // dispatched; working: whether the wizard works on the thread now.
    explicit PumpingClock(platform::Clock& inner) : inner_(inner) {}
    void SetPump(DWORD thread, std::function<bool(const MSG&)> admit, std::function<bool()> working)
    {
        thread_ = thread;
        admit_ = std::move(admit);
        working_ = std::move(working);
    }

    std::chrono::milliseconds Now() override { return inner_.Now(); }
    void Sleep(std::chrono::milliseconds duration) override;
    std::chrono::microseconds WallTime(std::chrono::milliseconds duration) override { return inner_.WallTime(duration); }
    bool Expired(std::chrono::milliseconds since, std::chrono::milliseconds limit) override
    {
        return inner_.Expired(since, limit);
    }
    void Serve() override;
    void ServeRepaints() override;

    // Everything waiting on the thread's queue, through the filter.
    void Pump();

private:
    bool Serving() const;

    platform::Clock& inner_;
    DWORD thread_ = 0;
    std::function<bool(const MSG&)> admit_;
    std::function<bool()> working_;
};

}  // namespace solvane::winwizard
