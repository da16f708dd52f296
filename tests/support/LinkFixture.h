#pragma once
// A DeviceLink with a recording owner, against a simulated controller of its
// own. The link's clock runs fast so time-outs cost milliseconds.

#include "link/DeviceLink.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/SimHelpers.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace solvane::test {

class RecordingOwner : public link::LinkOwner {
public:
    platform::WindowHandle NotifyWindow() const override { return window; }
    float FocusPositionPercent(float ratio) override
    {
        lastRatio = ratio;
        return 42.0f;
    }
    // Runs on the posting thread before each post, to hold that thread up.
    void Notify(int code, int value) override
    {
        if (onNotify)
            onNotify(code, value);
        LinkOwner::Notify(code, value);
    }
    MessageRecorder* window = nullptr;
    float lastRatio = -1;
    std::function<void(long code, long value)> onNotify;
};

// The link's clock, run fast, with the user's waiting requests as a window's
// thread would have them: a repaint request waits until the link serves
// repaints (or everything) and is then handled once.
class ServedClock final : public platform::Clock {
public:
    explicit ServedClock(double factor) : inner_(factor) {}
    std::chrono::milliseconds Now() override { return inner_.Now(); }
    void Sleep(std::chrono::milliseconds duration) override { inner_.Sleep(duration); }
    std::chrono::microseconds WallTime(std::chrono::milliseconds duration) override
    {
        return inner_.WallTime(duration);
    }
    bool Expired(std::chrono::milliseconds since, std::chrono::milliseconds limit) override
    {
        return inner_.Expired(since, limit);
    }
    void Serve() override { ServeRepaints(); }
    void ServeRepaints() override
    {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            handler = std::exchange(repaint_, {});
        }
        if (handler)
            handler();
    }
    void PostRepaintRequest(std::function<void()> handler)
    {
        std::lock_guard lock(mutex_);
        repaint_ = std::move(handler);
    }

private:
    platform::ScaledClock inner_;
    // Exchanges from several threads serve.
    std::mutex mutex_;
    std::function<void()> repaint_;
};

class LinkFixture : public ::testing::Test {
protected:
    explicit LinkFixture(double clockFactor = 100.0) : clock_(clockFactor), link_(clock_) {}

    void StartController(sim::ControllerOptions options = {})
    {
        sim_ = StartSim(std::move(options));
        owner_.window = &recorder_;
        link_.SetOwner(&owner_);
    }

    std::int16_t Connect()
    {
        const auto ip = sim_->AddressBytes();
        return link_.Connect(ip[0], ip[1], ip[2], ip[3]);
    }

    // Device-notify posts as (code, value).
    std::vector<std::pair<long, long>> Notifications()
    {
        return recorder_.TakeParams(platform::WM_DEVICE_NOTIFY);
    }

    // Takes device-notify posts until done() holds for all taken so far, or
    // two seconds have passed: a loaded machine may need many poll cycles.
    std::vector<std::pair<long, long>> NotificationsUntil(
        const std::function<bool(const std::vector<std::pair<long, long>>&)>& done)
    {
        std::vector<std::pair<long, long>> taken;
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& p : Notifications())
                taken.push_back(p);
            return done(taken);
        })) << "the notices waited for did not come";
        return taken;
    }

    // Returns once the poll thread has read the controller twice more, so
    // the last change made there has reached the link.
    void WaitForPollCycles()
    {
        const int target = sim_->ReadsServed() + 2;
        EXPECT_TRUE(WaitUntil([&] { return sim_->ReadsServed() >= target; })) << "the poll thread stopped reading";
    }

    void TearDown() override
    {
        link_.SetOwner(nullptr);
    }

    // The link is declared last so it goes first, joining its poll thread,
    // which posts to the owner's window and talks to the controller until it
    // ends.
    ServedClock clock_;
    MessageRecorder recorder_;
    RecordingOwner owner_;
    std::unique_ptr<sim::SimulatedController> sim_;
    link::DeviceLink link_;
};

}  // namespace solvane::test
