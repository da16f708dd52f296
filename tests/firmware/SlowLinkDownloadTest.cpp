// The end of a download session over a slow link: the run request goes only
// once the controller has closed the download's connection, for a controller
// that takes its new image when that connection ends.

#include "ads/AdsDef.h"
#include "instrument/ControllerMap.h"
#include "firmware/DownloadFirmware.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/SimHelpers.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

using namespace solvane;
using namespace std::chrono_literals;

namespace {

// Pauses return at once; waits the kernel does for us last wallDivisor times
// less than the clock's own time.
class InstantPauses final : public platform::Clock {
public:
    explicit InstantPauses(int wallDivisor = 1) : divisor_(wallDivisor) {}
    std::chrono::milliseconds Now() override { return now_; }
    void Sleep(std::chrono::milliseconds duration) override { now_ += duration; }
    std::chrono::microseconds WallTime(std::chrono::milliseconds duration) override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(duration) / divisor_;
    }

private:
    int divisor_;
    std::chrono::milliseconds now_{0};
};

struct SlowController {
    explicit SlowController(std::chrono::milliseconds oneWay)
    {
        sim::ControllerOptions options;
        options.bootDelay = 20ms;
        options.imageAfterDownloadClosed = true;
        options.anyTargetNetId = true;
        sim = test::StartSim(options);
        relay = std::make_unique<test::DelayRelay>(sim->Address(), ads::kAmsTcpPort, oneWay);
        std::string error;
        EXPECT_TRUE(relay->Start(&error)) << error;
    }
    platform::IPv4 Address() const { return platform::IPv4{relay->AddressBytes()}; }

    std::unique_ptr<sim::SimulatedController> sim;
    std::unique_ptr<test::DelayRelay> relay;
};

// On the real clock, the wait's own bound of about two seconds.
TEST(DownloadOverASlowLink, TheRunRequestWaitsForTheControllersCloseSoTheImageIsTaken)
{
    // Our close reaches the controller well after the run request would on a
    // connection of its own; the controller's close comes back this much
    // later than the bytes, each way: about a third of a second, and a
    // second, after ours.
    for (const auto extra : {150ms, 480ms}) {
        SCOPED_TRACE(testing::Message() << "close " << extra.count() << " ms slower each way");
        SlowController c(20ms);
        c.relay->SetExtraCloseDelay(extra);
        InstantPauses clock;
        EXPECT_EQ(firmware::DownloadFirmware(c.Address(), clock), firmware::kDownloadDone);
        const auto downloads = c.sim->Downloads();
        ASSERT_EQ(downloads.size(), 1u) << "the run request came and was judged";
        EXPECT_FALSE(downloads[0].connectionOpen) << "the run request went before the controller's close";
        EXPECT_TRUE(downloads[0].accepted) << downloads[0].reason;
        EXPECT_TRUE(test::WaitUntil([&] { return c.sim->Restarts() == 1; }));
    }
}

// A controller that never closes costs the wait's bound, about two seconds
// on the real clock, and the run request goes then.
TEST(DownloadOverASlowLink, ACloseThatNeverComesCostsAboutTwoSecondsOnTheRealClock)
{
    SlowController c(20ms);
    c.relay->SetExtraCloseDelay(600s);  // longer than the test
    InstantPauses clock;
    EXPECT_EQ(firmware::DownloadFirmware(c.Address(), clock), firmware::kDownloadDone);
    ASSERT_TRUE(test::WaitUntil([&] { return c.sim->Downloads().size() == 1; }));
    EXPECT_TRUE(c.sim->Downloads()[0].connectionOpen) << "the controller's close came after all";
    // From the last loader message reaching the controller to the run
    // request reaching it: the wait, begun right after that message, and a
    // connect and a request on a link of 20 ms each way.
    std::optional<test::DelayRelay::Clock::time_point> lastFrame, runRequest;
    for (const auto& r : c.relay->Requests()) {
        if (r.command == instrument::kLoaderMessage)
            lastFrame = r.at;
        else if (r.command == ads::kCmdWriteControl && lastFrame)
            runRequest = r.at;
    }
    ASSERT_TRUE(lastFrame.has_value()) << "no loader message reached the controller";
    ASSERT_TRUE(runRequest.has_value()) << "no run request after the download";
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(*runRequest - *lastFrame);
    EXPECT_GE(waited, 2000ms) << "the close was given up before its bound";
    // Far below what a bound ten times longer would cost, with room for a
    // loaded machine.
    EXPECT_LT(waited, 8000ms) << "the close was waited for far longer than its bound";
}

// A signal (a held Ctrl-C, say) on the session's thread cuts none of its
// waits short: with one every 10 ms, the frames all go and the wait for the
// controller's close still lasts until the close.
TEST(DownloadOverASlowLink, SignalsCutNoWaitShort)
{
    struct sigaction handler{}, before{};
    handler.sa_handler = [](int) {};
    handler.sa_flags = SA_RESTART;  // as the program's own handlers
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &before), 0);
    SlowController c(20ms);
    c.relay->SetExtraCloseDelay(800ms);
    InstantPauses clock;
    std::atomic<bool> done{false};
    const pthread_t session = ::pthread_self();
    int signals = 0;
    std::thread interrupter([&] {
        while (!done) {
            ::pthread_kill(session, SIGUSR1);
            ++signals;
            std::this_thread::sleep_for(10ms);
        }
    });
    const std::int32_t result = firmware::DownloadFirmware(c.Address(), clock);
    done = true;
    interrupter.join();
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(result, firmware::kDownloadDone);
    EXPECT_GE(signals, 50) << "positive control: the session was interrupted all along";
    const auto downloads = c.sim->Downloads();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_FALSE(downloads[0].connectionOpen) << "the run request overtook the close";
    EXPECT_TRUE(downloads[0].accepted) << downloads[0].reason;
}

// A controller that does not close in time costs the wait's bound, and the
// session goes on to its run request as before.
TEST(DownloadOverASlowLink, ACloseLaterThanTheBoundCostsTheBoundAndTheSessionGoesOn)
{
    SlowController c(20ms);
    c.relay->SetExtraCloseDelay(1500ms);
    InstantPauses clock(20);  // the 2 s bound lasts 100 ms
    EXPECT_EQ(firmware::DownloadFirmware(c.Address(), clock), firmware::kDownloadDone);
    ASSERT_TRUE(test::WaitUntil([&] { return c.sim->Downloads().size() == 1; }));
    EXPECT_TRUE(c.sim->Downloads()[0].connectionOpen) << "the run request went before the close";
}

}  // namespace
