#pragma once
// A clock whose pauses return at once and are written into a timeline, so a
// session's 8.5 s of pauses take no time and their places can be checked;
// it counts how often the user was served meanwhile.

#include "platform/Clock.h"

#include <functional>
#include <string>
#include <vector>

namespace solvane::test {

class RecordingClock final : public platform::Clock {
public:
    explicit RecordingClock(std::vector<std::string>& timeline) : timeline_(timeline) {}

    std::chrono::milliseconds Now() override { return now_; }
    void Sleep(std::chrono::milliseconds duration) override
    {
        timeline_.push_back("pause " + std::to_string(duration.count()));
        now_ += duration;
        if (onSleep)
            onSleep();
    }

    // Serving the user is counted, not written into the timeline.
    void Serve() override { ++served; }
    void ServeRepaints() override { ++repaintsServed; }

    // Runs inside every pause: lets a test change the world at a known moment.
    std::function<void()> onSleep;
    int served = 0;
    int repaintsServed = 0;

private:
    std::vector<std::string>& timeline_;
    std::chrono::milliseconds now_{0};
};

}  // namespace solvane::test
