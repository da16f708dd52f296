// The update procedure, end to end against the simulated instrument, and its
// retry and fault paths through the seams.

#include "firmware/DownloadFirmware.h"
#include "tests/wizard/WizardFixture.h"

#include <QObject>

using namespace solvane;
using namespace solvane::wizard;
using solvane::test::kAmber;
using solvane::test::kGreen;

namespace {

const char kInstalled[] = "The latest version of the Solvane firmware has been successfully installed.";
const char kUpdateFailed[] = "Firmware update failed due to unknown error! Please contact Varnel!";
// A failure that leaves the settings unwritten says so.
const char kSettingsLost[] =
    "Firmware update failed and the instrument settings could not be restored! Please contact Varnel!";

class UpdateTest : public test::WizardFixture {
protected:
    // Faster than the pages: the fault paths wait out many time-outs.
    UpdateTest() : WizardFixture(100.0) {}

    // Starts an instrument, connects the wizard to it and records the
    // progress bar's positions from then on.
    void StartAndConnect(sim::ControllerOptions options, UpdateSeams seams = {})
    {
        options.bootDelay = std::chrono::milliseconds(0);
        controller_ = test::StartSim(options);
        seams.clock = &clock_;
        if (!seams.download) {
            auto* clock = &clock_;
            seams.download = [this, clock](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
                ++downloads_;
                const auto r = firmware::DownloadFirmware(b0, b1, b2, b3, *clock);
                if (afterDownload_)
                    afterDownload_();
                return r;
            };
        }
        MakeDialog(seams);
        ConnectTo(*controller_);
        ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
        QObject::connect(Get<QProgressBar>(IDC_PROGRESS), &QProgressBar::valueChanged,
                         [this](int value) { positions_.push_back(value); });
    }

    // (parameter, value) of every parameter write the instrument received.
    std::vector<std::pair<int, float>> Writes()
    {
        std::vector<std::pair<int, float>> out;
        for (const auto& c : controller_->Commands()) {
            if (c.code != link::kWriteParameter)
                continue;
            link::DeviceCommand command;
            std::memcpy(&command, c.bytes.data(), 32);
            const float value = (c.parameter == 4 || c.parameter == 11) ? static_cast<float>(command.ValueInt32())
                                                                         : command.ValueFloat();
            out.emplace_back(c.parameter, value);
        }
        return out;
    }

    std::unique_ptr<sim::SimulatedController> controller_;
    std::vector<int> positions_;
    int downloads_ = 0;
    std::function<void()> afterDownload_;
};

std::vector<int> Range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

TEST_F(UpdateTest, InstallsAndRestoresEveryKeptParameter)
{
    sim::ControllerOptions options;
    options.firmwareMajor = 3;
    options.firmwareMinor = 99;
    options.parameters = {1.5, 30.0, 2.25, 0.75, 0, 12.5, 3.125, 0.5, 0.25, 1, 0, 16777217, 0, 5.5, 0, 3};
    options.factoryParameters[15] = 7;  // so the final write of 0.0 has something to change
    StartAndConnect(options);
    controller_->ClearRecords();
    Click(IDC_NEXT);

    EXPECT_EQ(dialog_->Page(), WizardPage::Finished);
    EXPECT_EQ(Text(IDC_TITLE), "Update Process finished");
    EXPECT_EQ(TitleColour(), kGreen);
    EXPECT_EQ(Text(IDC_MESSAGE), kInstalled);
    EXPECT_FALSE(Enabled(IDC_BACK));
    EXPECT_TRUE(Enabled(IDC_NEXT));
    EXPECT_FALSE(Enabled(IDC_CANCEL));
    EXPECT_EQ(Caption(IDC_NEXT), "&Finish");
    EXPECT_EQ(downloads_, 1);
    EXPECT_EQ(controller_->FirmwareMajor(), 4);
    EXPECT_EQ(controller_->FirmwareMinor(), 3);

    // Positions 1-12, the download's 13-72 (step 56 is never posted), 73-82.
    std::vector<int> expected = Range(1, 67);
    for (int p : Range(69, 82))
        expected.push_back(p);
    EXPECT_EQ(positions_, expected);

    // Written back in the procedure's order; parameter 13 gets parameter 0's
    // value, 11 passes through a float, the hardware number is unchanged and
    // so not sent, and 15 is cleared because the old firmware was below 4.0.
    const std::vector<std::pair<int, float>> writes = {
        {0, 1.5f}, {13, 1.5f}, {2, 2.25f}, {3, 0.75f}, {6, 3.125f}, {5, 12.5f},
        {7, 0.5f}, {8, 0.25f}, {11, 16777216.0f}, {15, 0.0f}};
    EXPECT_EQ(Writes(), writes);
    EXPECT_DOUBLE_EQ(controller_->Parameter(11), 16777216.0);
    EXPECT_EQ(dialog_->Driver().GetState(), -1) << "the link is closed afterwards";

    Click(IDC_NEXT);  // Finish
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(UpdateTest, InstrumentThatNeverAnswersFailsAfterFifteenDownloads)
{
    int downloads = 0, pings = 0;
    UpdateSeams seams;
    seams.clock = &clock_;
    seams.download = [&downloads](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
        ++downloads;
        return update::DownloadResult{firmware::kDownloadDone, false};  // nothing answered
    };
    seams.ping = [&pings](const std::string& host, std::uint32_t timeout) {
        ++pings;
        EXPECT_EQ(host, "127.251.0.7");
        EXPECT_EQ(timeout, 1000u);
        return false;
    };
    MakeDialog(seams);
    Get<widgets::CIPAddressCtrl>(IDC_ADDRESS)->SetAddress(127, 251, 0, 7);  // nobody listens there
    EXPECT_FALSE(dialog_->RunUpdate());
    EXPECT_EQ(downloads, 15);
    EXPECT_EQ(pings, 15 * 20);
    EXPECT_EQ(Get<QProgressBar>(IDC_PROGRESS)->value(), 0);
    EXPECT_EQ(Text(IDC_MESSAGE), kUpdateFailed) << "it never answered, so it holds its settings";
}

TEST_F(UpdateTest, BackInStateZeroWithTheTargetVersionFails)
{
    sim::ControllerOptions options;
    options.bootState = 0;
    StartAndConnect(options);
    Click(IDC_NEXT);
    EXPECT_EQ(downloads_, 1);
    EXPECT_EQ(Text(IDC_TITLE), "Update Process failed...");
    EXPECT_EQ(TitleColour(), kAmber);
    EXPECT_EQ(Told(), kSettingsLost) << "the restart put the factory settings on it";
    EXPECT_EQ(Get<QProgressBar>(IDC_PROGRESS)->value(), 0);
    EXPECT_TRUE(Enabled(IDC_BACK));
    EXPECT_FALSE(Enabled(IDC_CANCEL));
}

TEST_F(UpdateTest, BackRunningTheOldVersionIsNoSuccessButGetsItsSettingsBack)
{
    sim::ControllerOptions options;
    StartAndConnect(options);
    controller_->SetKeepOldVersion(true);
    Click(IDC_NEXT);
    EXPECT_EQ(downloads_, 15);
    EXPECT_EQ(Text(IDC_MESSAGE), kUpdateFailed);
    EXPECT_NE(Text(IDC_TITLE), "Update Process finished");
    EXPECT_DOUBLE_EQ(controller_->Parameter(2), options.parameters[2]);
    EXPECT_DOUBLE_EQ(controller_->Parameter(6), options.parameters[6]);
}

TEST_F(UpdateTest, UnconfirmedRestoreIsReportedNotHidden)
{
    StartAndConnect({});
    afterDownload_ = [this] { controller_->SetUnansweredCode(link::kWriteParameter); };
    Click(IDC_NEXT);
    EXPECT_EQ(controller_->FirmwareMinor(), 3);
    EXPECT_EQ(Text(IDC_TITLE), "Update Process failed...");
    EXPECT_EQ(Told(),
              "The new firmware is installed, but the instrument settings could not be restored! Please contact Varnel!");
    // Each write was tried more than once before giving up.
    int writesOfParameter0 = 0;
    for (const auto& c : controller_->Commands())
        writesOfParameter0 += c.code == link::kWriteParameter && c.parameter == 0 ? 1 : 0;
    EXPECT_EQ(writesOfParameter0, 3);
}

TEST_F(UpdateTest, RepeatedDownloadRunsWithTheLinkClosed)
{
    StartAndConnect({});
    controller_->SetKeepOldVersion(true);
    std::vector<bool> connectedAtDownload;
    auto* driver = &dialog_->Driver();
    afterDownload_ = [this, driver, &connectedAtDownload] {
        connectedAtDownload.push_back(driver->GetState() != -1);
        if (downloads_ == 1)  // the second download takes
            controller_->SetKeepOldVersion(false);
    };
    Click(IDC_NEXT);
    EXPECT_EQ(downloads_, 2);
    EXPECT_EQ(connectedAtDownload, (std::vector<bool>{false, false}));
    EXPECT_EQ(Text(IDC_MESSAGE), kInstalled);
}

}  // namespace
