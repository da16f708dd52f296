/*
 * Supplies real time and a scaled version of it, both read from the steady clock, so changes to
 * the system date do not disturb waits. Scaled durations are multiplied by the factor when read
 * and divided by it when waited, which requires a factor above zero. SleepInSlices works on either
 * through the Clock interface.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <thread>

namespace solvane::platform {

namespace {
class RealClock final : public Clock {
public:
    std::chrono::milliseconds Now() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void Sleep(std::chrono::milliseconds duration) override
    {
        if (duration.count() > 0)
            std::this_thread::sleep_for(duration);
    }
};
}  // namespace

Clock& SystemClock()
{
    static RealClock clock;
    return clock;
}

void SleepInSlices(Clock& clock, std::chrono::milliseconds duration, std::chrono::milliseconds slice,
                   const std::function<void()>& serve)
{
    // The counted rest bounds the loop on a clock that stands still.
    const auto end = clock.Now() + duration + std::chrono::milliseconds{1};
    auto remaining = duration;
    while (remaining.count() > 0) {
        const auto step = std::min(remaining, slice);
        clock.Sleep(step);
        serve();
        // With 100 ms in slices of 40, a first slice that takes 55 leaves min(60, 101 - 55) = 46.
        // The slice must be above zero, or the counted rest never shrinks.
        remaining = std::min(remaining - step, end - clock.Now());
    }
}

ScaledClock::ScaledClock(double factor) : factor_(factor), start_(std::chrono::steady_clock::now()) {}

std::chrono::milliseconds ScaledClock::Now()
{
    const std::chrono::duration<double, std::milli> real = std::chrono::steady_clock::now() - start_;
    // Scaled before the cut to whole milliseconds: at factor 100, half a real millisecond counts
    // as 50.
    return std::chrono::milliseconds(static_cast<long long>(real.count() * factor_));
}

void ScaledClock::Sleep(std::chrono::milliseconds duration)
{
    if (duration.count() <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(duration.count() / factor_));
}

bool ScaledClock::Expired(std::chrono::milliseconds since, std::chrono::milliseconds limit)
{
    const auto waited = Now() - since;
    if (waited <= limit)
        return false;
    const double realMs = static_cast<double>(waited.count()) / factor_;
    // At factor 100 a 10 s limit passes after 100 real ms, but expiry waits for 500, which is 50 s
    // on this clock.
    return realMs >= static_cast<double>(std::min(limit, kLeastRealAnswerWait).count());
}

std::chrono::microseconds ScaledClock::WallTime(std::chrono::milliseconds duration)
{
    if (duration.count() <= 0)
        return std::chrono::microseconds(0);
    // Never rounds a real wait down to zero, which means "no time-out" to a socket.
    const auto wall = static_cast<long long>(static_cast<double>(duration.count()) * 1000.0 / factor_);
    // At factor 5000, 1 ms comes to 0.2 microseconds, cut to 0 and raised to 1 here.
    return std::chrono::microseconds(wall > 0 ? wall : 1);
}

}  // namespace solvane::platform
