// The window stays alive through every wait of the update and of the command
// exchange: no wait runs longer than the procedure's own longest pause (one
// second: a pause, or an unanswered ping) without the window system being
// served. Counted on the clock, and the ADS client's waits for an answer on
// the window's thread in the time-out's own time, so a loaded machine changes
// nothing.

#include "firmware/DownloadFirmware.h"
#include "wizard/ServingClock.h"
#include "wizard/WindowSystemServing.h"
#include "tests/wizard/WizardFixture.h"

#include <QThread>

#include <algorithm>

using namespace solvane;
using namespace solvane::wizard;
using namespace std::chrono_literals;

namespace {

// Adds up, on the user-interface thread, the waiting asked of it since the
// window system was last served; keeps the longest such stretch.
class StallClock final : public platform::Clock {
public:
    explicit StallClock(platform::Clock& inner) : inner_(inner) {}
    std::chrono::milliseconds Now() override { return inner_.Now(); }
    std::chrono::microseconds WallTime(std::chrono::milliseconds d) override { return inner_.WallTime(d); }
    bool Expired(std::chrono::milliseconds since, std::chrono::milliseconds limit) override
    {
        return inner_.Expired(since, limit);
    }
    void Sleep(std::chrono::milliseconds duration) override
    {
        inner_.Sleep(duration);
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        sinceServed_ += duration;
        longest_ = std::max(longest_, sinceServed_);
    }
    // A wait of the ADS client, on whichever thread it ran.
    void WaitedForAds(std::chrono::milliseconds waited)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        adsWaited_ += waited;
        sinceServed_ += waited;
        longest_ = std::max(longest_, sinceServed_);
    }
    void Served() { sinceServed_ = 0ms; }
    std::chrono::milliseconds AdsWaited() const { return adsWaited_; }
    std::chrono::milliseconds Longest() const { return longest_; }

private:
    platform::Clock& inner_;
    std::chrono::milliseconds sinceServed_{0};
    std::chrono::milliseconds longest_{0};
    std::chrono::milliseconds adsWaited_{0};
};

class ResponsivenessTest : public test::WizardFixture {
protected:
    ResponsivenessTest() : WizardFixture(100.0) {}

    void SetUp() override
    {
        WizardFixture::SetUp();
        wizard::test_hooks::SetWindowSystemServedHook([this] { stall_.Served(); });
        ads::test_hooks::SetWaitObserver([this](std::chrono::milliseconds waited) { stall_.WaitedForAds(waited); });
        // A silent controller's 2 s read in the least real time the client
        // allows.
        ads::test_hooks::SetTimeoutDivisor(50);
        sim::ControllerOptions options;
        options.bootDelay = 0ms;
        controller_ = test::StartSim(options);
    }
    void TearDown() override
    {
        wizard::test_hooks::SetWindowSystemServedHook({});
        ads::test_hooks::SetWaitObserver({});
        ads::test_hooks::SetTimeoutDivisor(1);
        WizardFixture::TearDown();
    }

    // Presses Update with the download and the ping a real instrument would
    // give; afterDownload arms a fault. Without one the download is the
    // program's own, on the window's clock.
    void Update(std::function<void()> afterDownload = {}, std::function<bool()> pingAnswered = {})
    {
        UpdateSeams seams;
        seams.clock = &stall_;
        if (afterDownload)
            seams.download = [this, afterDownload](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                                   std::uint8_t b3) {
                const auto r = firmware::DownloadFirmware(b0, b1, b2, b3, serving_);
                afterDownload();
                return r;
            };
        seams.ping = [this, pingAnswered](const std::string&, std::uint32_t timeoutMs) {
            const bool answered = pingAnswered ? pingAnswered() : controller_->Reachable();
            if (!answered)
                stall_.Sleep(std::chrono::milliseconds(timeoutMs));  // an unanswered ping blocks this long
            return answered;
        };
        dialog_ = std::make_unique<CFWupdateDlg>(seams);
        dialog_->show();
        ConnectTo(*controller_);
        ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
        stall_.Served();
        Click(IDC_NEXT);
        ASSERT_EQ(dialog_->Page(), WizardPage::Finished);
    }

    StallClock stall_{clock_};
    wizard::ServingClock serving_{stall_};
    std::unique_ptr<sim::SimulatedController> controller_;
};

TEST_F(ResponsivenessTest, ANormalUpdate)
{
    Update();
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);
    EXPECT_LE(stall_.Longest(), 1000ms);
}

TEST_F(ResponsivenessTest, RestoreWritesNeverAnswered)
{
    Update([this] { controller_->ChangeFaults([](sim::Faults& f) { f.unansweredCode = link::kWriteParameter; }); });
    EXPECT_EQ(Told(),
              "The new firmware is installed, but the instrument settings could not be restored! Please contact Varnel!");
    EXPECT_LE(stall_.Longest(), 1000ms);
}

// Back after the download, the controller takes the connection but answers
// nothing for a while: each read of the reconnect waits out the client's
// time-out on the window's thread.
TEST_F(ResponsivenessTest, ControllerSilentWhileItComesBack)
{
    int pings = 0;
    Update([this] { controller_->ChangeFaults([](sim::Faults& f) { f.silent = true; }); },
           [this, &pings] {
               if (++pings == 3)
                   controller_->ChangeFaults([](sim::Faults& f) { f.silent = false; });
               return true;
           });
    EXPECT_GE(pings, 3);
    // The window is served between the read's slices, on the read's
    // deadline: on a loaded machine the slices add up to less than the
    // 2 s, but a read that was answered waits next to nothing.
    EXPECT_GE(stall_.AdsWaited(), 1000ms) << "no read was waited out";
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);
    EXPECT_EQ(Told(), "The latest version of the Solvane firmware has been successfully installed.");
    // Each read waits in slices short enough that the window never seems to
    // hang (200 ms), the window served between them.
    EXPECT_LE(stall_.Longest(), 200ms);
}

TEST_F(ResponsivenessTest, PingAnsweredBeforeTheAdsServerIsUp)
{
    int pings = 0;
    controller_->ChangeFaults([](sim::Faults& f) { f.neverComeBack = true; });  // after the download, until ping 8
    Update({},
           [this, &pings] {
               if (++pings == 8)
                   controller_->ChangeFaults([](sim::Faults& f) { f.neverComeBack = false; });
               return true;
           });
    EXPECT_GE(pings, 8);
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);
    EXPECT_LE(stall_.Longest(), 1000ms);
}

}  // namespace
