// The window stays alive through every wait of the update and of the command
// exchange: no wait runs longer than the procedure's own longest pause (one
// second: a pause, or an unanswered ping) without the window system being
// served. Counted on the clock, so a loaded machine changes nothing.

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
    void Sleep(std::chrono::milliseconds duration) override
    {
        inner_.Sleep(duration);
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        sinceServed_ += duration;
        longest_ = std::max(longest_, sinceServed_);
    }
    void Served() { sinceServed_ = 0ms; }
    std::chrono::milliseconds Longest() const { return longest_; }

private:
    platform::Clock& inner_;
    std::chrono::milliseconds sinceServed_{0};
    std::chrono::milliseconds longest_{0};
};

class ResponsivenessTest : public test::WizardFixture {
protected:
    ResponsivenessTest() : WizardFixture(100.0) {}

    void SetUp() override
    {
        WizardFixture::SetUp();
        wizard::test_hooks::SetWindowSystemServedHook([this] { stall_.Served(); });
        sim::ControllerOptions options;
        options.bootDelay = 0ms;
        controller_ = test::StartSim(options);
    }
    void TearDown() override
    {
        wizard::test_hooks::SetWindowSystemServedHook({});
        WizardFixture::TearDown();
    }

    // Presses Update with the download and the ping a real instrument would
    // give; afterDownload arms a fault.
    void Update(std::function<void()> afterDownload = {}, std::function<bool()> pingAnswered = {})
    {
        UpdateSeams seams;
        seams.clock = &stall_;
        seams.download = [this, afterDownload](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
            const auto r = firmware::DownloadFirmware(b0, b1, b2, b3, serving_);
            if (afterDownload)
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
    Update([this] { controller_->SetUnansweredCode(link::kWriteParameter); });
    EXPECT_EQ(Told(),
              "The new firmware is installed, but the instrument settings could not be restored! Please contact Varnel!");
    EXPECT_LE(stall_.Longest(), 1000ms);
}

TEST_F(ResponsivenessTest, PingAnsweredBeforeTheAdsServerIsUp)
{
    int pings = 0;
    controller_->SetNeverComeBack(true);  // after the download, until ping 8
    Update({},
           [this, &pings] {
               if (++pings == 8)
                   controller_->SetNeverComeBack(false);
               return true;
           });
    EXPECT_GE(pings, 8);
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);
    EXPECT_LE(stall_.Longest(), 1000ms);
}

}  // namespace
