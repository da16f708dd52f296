#include "winwizard/PumpingClock.h"

namespace solvane::winwizard {

bool PumpingClock::Serving() const
{
    return thread_ != 0 && GetCurrentThreadId() == thread_ && working_ && working_();
}

void PumpingClock::Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the dialog's own loop, once the work is over.
            PostQuitMessage(static_cast<int>(message.wParam));
            // Looping on would fetch the reposted WM_QUIT again without end.
            return;
        }
        // A refused message is already off the queue, so it is dropped.
        if (admit_ && !admit_(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void PumpingClock::Sleep(std::chrono::milliseconds duration)
{
    if (!Serving()) {
        inner_.Sleep(duration);
        return;
    }
    platform::SleepInSlices(inner_, duration, kSlice, [this] { Pump(); });
}

void PumpingClock::Serve()
{
    inner_.Serve();
    if (Serving())
        Pump();
}

void PumpingClock::ServeRepaints()
{
    inner_.ServeRepaints();
    if (!Serving())
        return;
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        DispatchMessageW(&message);
}

}  // namespace solvane::winwizard
