// The update procedure of the real wizard, started with its Update button,
// against every fault the instrument shows in the field. Each row says what
// the user is told and what the instrument holds afterwards; every row also
// has to keep two promises: an instrument that is running again either has
// its settings back or the user hears that it has not, and "successfully
// installed" is never said of an instrument without the new firmware.

#include "firmware/DownloadFirmware.h"
#include "tests/wizard/WizardFixture.h"

#include <QProgressBar>

#include <functional>
#include <optional>

using namespace solvane;
using namespace solvane::wizard;
using namespace std::chrono_literals;

namespace {

const char kInstalled[] = "The latest version of the Solvane firmware has been successfully installed.";
const char kFailed[] = "Firmware update failed due to unknown error! Please contact Varnel!";
const char kFailedNotRestored[] =
    "Firmware update failed and the instrument settings could not be restored! Please contact Varnel!";
const char kInstalledNotRestored[] =
    "The new firmware is installed, but the instrument settings could not be restored! Please contact Varnel!";

// The settings the update keeps, as the instrument holds them before it (the
// restart puts other values in their place).
const std::pair<int, double> kKeptSettings[] = {{0, 1.5},  {2, 2.25}, {3, 0.75},  {6, 3.125}, {5, 12.5},
                                                {7, 0.5},  {8, 0.25}, {11, 4711}, {4, 3600}};

class FaultMatrix;

struct FaultCase {
    const char* name;
    // Sets the fault up on the connected instrument, just before Update.
    std::function<void(FaultMatrix&)> arm;
    const char* told;
    int downloads;
    // Firmware minor version on the instrument afterwards (major stays 4);
    // empty when the instrument is gone.
    std::optional<unsigned> minorAfter;
};

// Test names carry the case; its bytes say nothing.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class FaultMatrix : public test::WizardFixture, public ::testing::WithParamInterface<FaultCase> {
public:
    FaultMatrix() : WizardFixture(100.0) {}

    std::unique_ptr<sim::SimulatedController> controller_;
    // Called after download n returned, and before reconnect try n (counted
    // over the whole run).
    std::function<void(int)> afterDownload_;
    std::function<void(int)> beforePing_;
    int downloads_ = 0;
    int pings_ = 0;

protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // The client's 2 s and 5 s request time-outs in tens of milliseconds,
        // like the fast clock does for the procedure's own waits.
        ads::test_hooks::SetTimeoutDivisor(50);
        sim::ControllerOptions options;
        options.bootDelay = 0ms;
        controller_ = test::StartSim(options);

        UpdateSeams seams;
        seams.download = [this](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
            firmware::DownloadReport report;
            const auto r = firmware::DownloadFirmware(b0, b1, b2, b3, clock_, settings::kDownloadAccessCode, &report);
            ++downloads_;
            if (afterDownload_)
                afterDownload_(downloads_);
            return update::DownloadResult{r, report.controllerAnswered};
        };
        // An echo comes back while the controller listens; otherwise the
        // check waits out its time-out.
        seams.ping = [this](const std::string& host, std::uint32_t timeoutMs) {
            EXPECT_EQ(host, controller_->Address());
            ++pings_;
            if (beforePing_)
                beforePing_(pings_);
            const bool up = controller_->Reachable();
            if (!up)
                clock_.Sleep(std::chrono::milliseconds(timeoutMs));
            return up;
        };
        MakeDialog(seams);
        ConnectTo(*controller_);
        ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
    }

    void TearDown() override
    {
        WizardFixture::TearDown();
        ads::test_hooks::SetTimeoutDivisor(1);
    }

    bool SettingsOnInstrument()
    {
        for (const auto& [number, value] : kKeptSettings)
            if (controller_->Parameter(number) != value)
                return false;
        return true;
    }

    bool InstrumentRunning()
    {
        return controller_->Reachable() && controller_->AdsState() == ads::kAdsStateRun &&
               controller_->State() > 0;
    }
};

TEST_P(FaultMatrix, EndsAsTheUserIsTold)
{
    const FaultCase& c = GetParam();
    c.arm(*this);
    Click(IDC_NEXT);

    ASSERT_EQ(dialog_->Page(), WizardPage::Finished);
    std::string backup;
    const std::string told = Told(&backup);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(downloads_, c.downloads);
    if (c.minorAfter) {
        EXPECT_EQ(controller_->FirmwareMajor(), 4u);
        EXPECT_EQ(controller_->FirmwareMinor(), *c.minorAfter);
    } else {
        EXPECT_FALSE(controller_->Reachable());
    }

    const bool success = told == kInstalled;
    EXPECT_EQ(Text(IDC_TITLE).toStdString(), success ? "Update Process finished" : "Update Process failed...");
    EXPECT_EQ(Get<QProgressBar>(IDC_PROGRESS)->value(), success ? 82 : 0);
    if (success) {
        EXPECT_EQ(controller_->FirmwareMinor(), 3u) << "success claimed without the new firmware";
        EXPECT_TRUE(SettingsOnInstrument()) << "success claimed without the settings";
        EXPECT_EQ(controller_->Parameter(13), 1.5) << "parameter 13 takes parameter 0's value";
    }
    const bool toldNotRestored = told == kFailedNotRestored || told == kInstalledNotRestored;
    if (toldNotRestored) {
        // The message names the saved settings, still waiting to be written.
        const update::ParsedBackup saved = update::BackupStore::Load(backup);
        ASSERT_TRUE(saved.backup.has_value()) << backup << ": " << saved.error;
        EXPECT_FALSE(saved.backup->completed);
        for (const auto& [number, value] : kKeptSettings)
            EXPECT_EQ(saved.backup->values.at(number), static_cast<float>(value)) << number;
    }
    if (InstrumentRunning() && !toldNotRestored) {
        EXPECT_TRUE(SettingsOnInstrument()) << "settings lost without a word";
    }
}

// Arms a fault that starts after download n.
std::function<void(FaultMatrix&)> AfterDownload(int n, std::function<void(sim::SimulatedController&)> fault)
{
    return [n, fault](FaultMatrix& m) {
        m.afterDownload_ = [&m, n, fault](int done) {
            if (done == n)
                fault(*m.controller_);
        };
    };
}

// A change of the controller's faults, made when a case says.
std::function<void(sim::SimulatedController&)> Fault(std::function<void(sim::Faults&)> change)
{
    return [change](sim::SimulatedController& s) { s.ChangeFaults(change); };
}

// Arms a fault from the start.
std::function<void(FaultMatrix&)> FromTheStart(std::function<void(sim::Faults&)> change)
{
    return [change](FaultMatrix& m) { m.controller_->ChangeFaults(change); };
}

// The controller restarts but listens again only from reconnect try n on.
std::function<void(FaultMatrix&)> BootsUntilTry(int n)
{
    return [n](FaultMatrix& m) {
        m.controller_->ChangeFaults([](sim::Faults& f) { f.neverComeBack = true; });
        m.beforePing_ = [&m, n](int ping) {
            if (ping == n)
                m.controller_->ChangeFaults([](sim::Faults& f) { f.neverComeBack = false; });
        };
    };
}

const FaultCase kCases[] = {
    // The update never gets through to the controller, which keeps its settings.
    {"SilentFromTheStart", FromTheStart([](sim::Faults& f) { f.silent = true; }), kFailed, 15, 2},
    // Stopped, then silent: it may have taken part of the image.
    {"SilentAfterTheStopRequest", FromTheStart([](sim::Faults& f) { f.silentAfterStop = true; }),
     kFailedNotRestored, 15, 2},
    // The download's replies do not matter: the controller judges the image.
    {"DownloadFramesAnsweredWithAnError", FromTheStart([](sim::Faults& f) { f.downloadErrorCode = 0x706; }),
     kInstalled, 1, 3},
    {"DownloadFramesAnsweredLate", FromTheStart([](sim::Faults& f) { f.downloadReplyDelay = 50ms; }),
     kInstalled, 1, 3},
    // Half an image is refused and the old firmware keeps running.
    {"DownloadConnectionClosedAfterFrame10",
     FromTheStart([](sim::Faults& f) { f.closeAfterDownloadFrame = 10; }), kFailed, 15, 2},
    // What the controller comes back as.
    {"NeverComesBack", FromTheStart([](sim::Faults& f) { f.neverComeBack = true; }), kFailedNotRestored, 15,
     std::nullopt},
    {"ComesBackAfterALongBoot", BootsUntilTry(8), kInstalled, 1, 3},
    {"BootOutlastsAWholeAttempt", BootsUntilTry(25), kInstalled, 2, 3},
    {"ComesBackInStateZeroWithTheNewVersion", [](FaultMatrix& m) { m.controller_->SetBootState(0); },
     kFailedNotRestored, 1, 3},
    {"ComesBackRunningTheOldVersion", FromTheStart([](sim::Faults& f) { f.keepOldVersion = true; }), kFailed,
     15, 2},
    // ... and with a number-0 answer saying 4.3 left in its memory, on a
    // controller with a 10 ms cycle: believed, it would be "installed" on 4.2.
    {"ComesBackRunningTheOldVersionWithAStaleAnswer",
     [](FaultMatrix& m) {
         m.controller_->SetCyclePeriod(10ms);
         m.controller_->ChangeFaults([](sim::Faults& f) {
             f.keepOldVersion = true;
             f.staleAnswerAfterRestart = true;
         });
     },
     kFailed, 15, 2},
    {"ComesBackReportingAnError", AfterDownload(1, [](auto& s) { s.SetErrorCode(0x01000000); }),
     kFailedNotRestored, 15, 3},
    // Faults of the link while it is connected.
    {"ElevenFailedReadsAsTheLinkCloses", FromTheStart([](sim::Faults& f) {
         f.failReadsAfterCode = link::kReleaseHost;
         f.failReadsAfterCount = 11;
     }),
     kInstalled, 1, 3},
    {"ElevenFailedReadsDuringTheRestore", AfterDownload(1, Fault([](sim::Faults& f) {
         f.failReadsAfterCode = link::kWriteParameter;
         f.failReadsAfterCount = 11;
     })),
     kInstalled, 1, 3},
    {"ReleaseNeverAnswered", FromTheStart([](sim::Faults& f) { f.unansweredCode = link::kReleaseHost; }),
     kInstalled, 1, 3},
    {"RestoreWriteNeverAnswered",
     AfterDownload(1, Fault([](sim::Faults& f) { f.unansweredCode = link::kWriteParameter; })),
     kInstalledNotRestored, 1, 3},
    {"BusyInStateTwoDuringTheRestore", [](FaultMatrix& m) { m.controller_->SetBootState(2); },
     kInstalledNotRestored, 1, 3},
    {"ConnectionDroppedBetweenTwoPolls",
     AfterDownload(1, Fault([](sim::Faults& f) { f.dropAfterCode = link::kWriteParameter; })), kInstalled, 1, 3},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
