// The update procedure, end to end against the simulated instrument, and its
// retry and fault paths through the seams.

#include "firmware/DownloadFirmware.h"
#include "tests/wizard/WizardFixture.h"

#include "solvane/BuildSettings.h"
#include "update/BackupStore.h"
#include "update/WriteBack.h"

#include <QObject>

#include <cstdio>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>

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

// Each test starts a simulated instrument, connects the wizard to it, arms faults and then clicks
// Next. Unless a test brings its own download, the real one runs against the simulator inside a
// wrapper that counts it and then calls afterDownload_. That hook is the place to change the
// instrument's behaviour between a download and the reconnect that follows it.
class UpdateTest : public test::WizardFixture {
protected:
    // Faster than the pages: the fault paths wait out many time-outs.
    UpdateTest() : WizardFixture(100.0) {}

    // Starts an instrument, connects the wizard to it and records the
    // progress bar's positions from then on.
    void StartAndConnect(sim::ControllerOptions options, UpdateSeams seams = {})
    {
        // Replaces whatever boot delay the caller's options hold, just as the next lines replace
        // the caller's clock.
        options.bootDelay = std::chrono::milliseconds(0);
        controller_ = test::StartSim(options);
        seams.clock = &clock_;
        // A test that passes its own download keeps it; downloads_ then stays 0 and afterDownload_
        // is not called.
        if (!seams.download) {
            // The lambda outlives this call, so it copies the pointer; capturing this local by
            // reference would leave it dangling.
            auto* clock = &clock_;
            seams.download = [this, clock](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
                ++downloads_;
                const auto r = firmware::DownloadFirmware(b0, b1, b2, b3, *clock);
                // Looked up at each download, so a test may set the hook after connecting. It runs
                // before the result is returned, and so before the procedure acts on it.
                if (afterDownload_)
                    afterDownload_();
                return r;
            };
        }
        MakeDialog(seams);
        ConnectTo(*controller_);
        // A failed ASSERT leaves just this helper, not the test that called it: the test would go
        // on with no positions recorded.
        ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
        // Qt emits valueChanged when the value differs from the one before, so a position set
        // twice in a row is recorded once.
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
            // The record is raw bytes; copying them into the structure lets its accessors pick out
            // the value. It needs a record of at least 32 bytes.
            std::memcpy(&command, c.bytes.data(), 32);
            // Parameters 4 and 11 carry integers, the others floats; reading one as the other
            // would give a meaningless number. The cast to float rounds integers above 2^24, so
            // 16777217 comes out as 16777216.
            const float value = (c.parameter == 4 || c.parameter == 11) ? static_cast<float>(command.ValueInt32())
                                                                         : command.ValueFloat();
            out.emplace_back(c.parameter, value);
        }
        return out;
    }

    std::unique_ptr<sim::SimulatedController> controller_;
    std::vector<int> positions_;
    int downloads_ = 0;
    // Left empty, it does nothing.
    std::function<void()> afterDownload_;
};

// Both ends are included: Range(69, 82) has 14 entries. It is empty when from is greater than to.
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
    // The index is the parameter number. 16777217 is 2^24 + 1, the first whole number a float
    // cannot hold, so a detour through float would show in parameter 11. Parameter 13 starts at
    // 5.5 so that taking over parameter 0's 1.5 is a visible change.
    options.parameters = {1.5, 30.0, 2.25, 0.75, 0, 12.5, 3.125, 0.5, 0.25, 1, 0, 16777217, 0, 5.5, 0, 3};
    options.factoryParameters[15] = 7;  // so the final write of 0.0 has something to change
    StartAndConnect(options);
    // Drops what connecting sent, so that Writes() below lists the update's own writes.
    controller_->ClearRecords();
    Click(IDC_NEXT);

    // The update has run to its end by the time Click returns, so the results can be checked at
    // once.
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
    // Step 56 would be position 12 + 56 = 68, the gap between the two ranges; 67 + 14 = 81
    // positions are expected.
    for (int p : Range(69, 82))
        expected.push_back(p);
    EXPECT_EQ(positions_, expected);

    // Written back in the procedure's order; parameter 13 gets parameter 0's
    // value, the hardware number is unchanged and so not sent, and 15 is
    // cleared because the old firmware was below 4.0. (Writes() shows 11 as
    // a float; the integer itself is checked on the controller.)
    const std::vector<std::pair<int, float>> writes = {
        {0, 1.5f}, {13, 1.5f}, {2, 2.25f}, {3, 0.75f}, {6, 3.125f}, {5, 12.5f},
        {7, 0.5f}, {8, 0.25f}, {11, 16777216.0f}, {15, 0.0f}};
    // Compares order and count too, so an extra, missing or repeated write fails. Exact equality
    // works because a float holds each of these values without rounding.
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(controller_->Parameter(11), 16777217.0) << "11 goes back as the integer it is";
    EXPECT_EQ(dialog_->Driver().GetState(), link::kNotConnected) << "the link is closed afterwards";

    Click(IDC_NEXT);  // Finish
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(UpdateTest, InstrumentThatNeverAnswersFailsAfterFifteenDownloads)
{
    int downloads = 0, pings = 0;
    UpdateSeams seams;
    seams.clock = &clock_;
    // Reports a finished download although no instrument took part, so it is left to the pings to
    // find that nothing is there.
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
    // Called directly, without walking the pages or connecting first, since there is no instrument
    // to connect to.
    EXPECT_FALSE(dialog_->RunUpdate());
    EXPECT_EQ(downloads, 15);
    // Each download is followed by 20 unanswered pings before the next one is tried, 300 in all.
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
    // Coming back in the wrong state ends the procedure after one download; coming back with the
    // old version, as in the next test, uses up all fifteen.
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
    // Armed after connecting. The downloads run as usual, but the instrument keeps reporting its
    // old version.
    controller_->ChangeFaults([](sim::Faults& f) { f.keepOldVersion = true; });
    Click(IDC_NEXT);
    EXPECT_EQ(downloads_, 15);
    // The plain failure text, not the one about lost settings, because the settings did go back;
    // parameters 2 and 6 below are samples of them.
    EXPECT_EQ(Text(IDC_MESSAGE), kUpdateFailed);
    EXPECT_NE(Text(IDC_TITLE), "Update Process finished");
    EXPECT_DOUBLE_EQ(controller_->Parameter(2), options.parameters[2]);
    EXPECT_DOUBLE_EQ(controller_->Parameter(6), options.parameters[6]);
}

TEST_F(UpdateTest, UnconfirmedRestoreIsReportedNotHidden)
{
    StartAndConnect({});
    // Set off by the download's end, so that everything up to there is answered and the write-back
    // is the first thing to fail.
    afterDownload_ = [this] {
        controller_->ChangeFaults([](sim::Faults& f) { f.unansweredCode = link::kWriteParameter; });
    };
    Click(IDC_NEXT);
    EXPECT_EQ(controller_->FirmwareMinor(), 3);
    EXPECT_EQ(Text(IDC_TITLE), "Update Process failed...");
    EXPECT_EQ(Told(),
              "The new firmware is installed, but the instrument settings could not be restored! Please contact Varnel!");
    // Each write was tried more than once before giving up.
    int writesOfParameter0 = 0;
    // The conditional takes the whole && expression as its condition, so a command counts 1 when
    // it is a write of parameter 0 and 0 otherwise.
    for (const auto& c : controller_->Commands())
        writesOfParameter0 += c.code == link::kWriteParameter && c.parameter == 0 ? 1 : 0;
    EXPECT_EQ(writesOfParameter0, 3);
}

TEST_F(UpdateTest, RepeatedDownloadRunsWithTheLinkClosed)
{
    StartAndConnect({});
    controller_->ChangeFaults([](sim::Faults& f) { f.keepOldVersion = true; });
    std::vector<bool> connectedAtDownload;
    // Taken after StartAndConnect, which creates the dialog that owns the driver.
    auto* driver = &dialog_->Driver();
    afterDownload_ = [this, driver, &connectedAtDownload] {
        // Sampled as each download returns. The second entry is the telling one: the wizard had
        // reconnected to read the version and must have closed the link again.
        connectedAtDownload.push_back(driver->GetState() != link::kNotConnected);
        // The wrapper counts before it downloads, so 1 means the first download has just ended.
        // Its old version stays; the next download is kept.
        if (downloads_ == 1)  // the second download takes
            controller_->ChangeFaults([](sim::Faults& f) { f.keepOldVersion = false; });
    };
    Click(IDC_NEXT);
    EXPECT_EQ(downloads_, 2);
    EXPECT_EQ(connectedAtDownload, (std::vector<bool>{false, false}));
    EXPECT_EQ(Text(IDC_MESSAGE), kInstalled);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which then fails the searches for expected
// text.
std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(UpdateTest, SettingsAreSavedBeforeTheControllerIsStoppedAndTheJournalTellsWhatHappened)
{
    const update::BackupStore store = update::BackupStore::ForUser();
    bool checkedBeforeStop = false;
    sim::ControllerOptions options;
    UpdateSeams seams;
    seams.download = [&](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        // No control state written yet means the controller has not been stopped; the saved
        // settings must already be on disk at this point.
        EXPECT_TRUE(controller_->WriteControlStates().empty());
        const auto saved = store.UnfinishedFor({b0, b1, b2, b3});
        EXPECT_EQ(saved.size(), 1u);
        if (saved.size() == 1 && saved[0].parsed.backup) {
            const update::SettingsBackup& b = *saved[0].parsed.backup;
            const update::KeptSettings expected = {{0, 1.5f}, {2, 2.25f}, {3, 0.75f}, {4, 3600.0f}, {5, 12.5f},
                                                   {6, 3.125f}, {7, 0.5f}, {8, 0.25f}, {11, 4711.0f}};
            EXPECT_EQ(b.values, expected);
            EXPECT_EQ(b.hardwareNumber, 3600);
            EXPECT_EQ(b.firmwareBefore, 4.2f);
            // Without this flag the test would pass unnoticed if the checks above were never
            // reached.
            checkedBeforeStop = true;
        }
        return firmware::DownloadFirmware(b0, b1, b2, b3, clock_);
    };
    StartAndConnect(options, seams);
    Click(IDC_NEXT);
    ASSERT_EQ(Text(IDC_MESSAGE), kInstalled);
    EXPECT_TRUE(checkedBeforeStop);

    // Completed, and kept with its journal.
    EXPECT_TRUE(store.UnfinishedFor(platform::IPv4{controller_->AddressBytes()}).empty());
    std::vector<fs::path> journals;
    for (const auto& entry : fs::directory_iterator(store.Directory()))
        if (entry.path().filename().string().ends_with("-" + controller_->Address() + ".log"))
            journals.push_back(entry.path());
    ASSERT_EQ(journals.size(), 1u);
    const std::string journal = ReadFile(journals[0]);
    for (const char* expected : {"firmware 4.200, hardware number 3600", "download 1: result 1, the controller answered",
                                 "reconnect try 1: ping answered, connected", "write parameter 13 = 1.5: confirmed",
                                 "write parameter 11 = 4711: confirmed", "outcome: The latest version"})
        EXPECT_NE(journal.find(expected), std::string::npos) << expected << "\n" << journal;
    // No secret of the build.
    char guard[3][16];
    // The number could be logged in upper-case hex, lower-case hex or decimal, so each spelling is
    // searched for.
    std::snprintf(guard[0], 16, "%08X", settings::kWriteGuard);
    std::snprintf(guard[1], 16, "%08x", settings::kWriteGuard);
    std::snprintf(guard[2], 16, "%u", settings::kWriteGuard);
    for (const std::string& secret : {std::string(settings::kServiceAccessCode), std::string(settings::kDownloadAccessCode),
                                     std::string(guard[0]), std::string(guard[1]), std::string(guard[2])})
        EXPECT_EQ(journal.find(secret), std::string::npos);
}

TEST_F(UpdateTest, NoPlaceForTheSettingsMeansNoUpdate)
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    // A plain file stands where a folder is needed, so no folder can be created beneath it.
    const fs::path blocked = fs::path(data.toStdString()) / "blocked";
    std::ofstream(blocked) << "a file where the folder would go\n";
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(blocked.string()));
    StartAndConnect({});
    // Put back before the click, yet the save still fails under the blocked path: the wizard
    // settles its folder by the time it is connected.
    qputenv("XDG_DATA_HOME", data);
    controller_->ClearRecords();
    Click(IDC_NEXT);

    EXPECT_EQ(Text(IDC_TITLE), "Update Process failed...");
    EXPECT_TRUE(Text(IDC_MESSAGE).startsWith("The update was not started: the instrument settings could not be saved"))
        << Text(IDC_MESSAGE).toStdString();
    EXPECT_TRUE(Text(IDC_MESSAGE).contains(QString::fromStdString(blocked.string())));
    EXPECT_TRUE(Enabled(IDC_BACK));
    EXPECT_EQ(downloads_, 0);
    EXPECT_TRUE(controller_->WriteControlStates().empty());
    EXPECT_TRUE(controller_->Commands().empty()) << "the link was not even closed";
    EXPECT_EQ(dialog_->Driver().GetState(), 5);
}

// Settings not written back: the page says how the update ended before the
// box names the file the settings are kept in.
TEST_F(UpdateTest, ThePageTellsTheEndBeforeTheBoxNamesTheBackup)
{
    struct Case {
        const char* name;
        std::function<void(sim::ControllerOptions&)> options;
        std::function<void(sim::SimulatedController&)> arm;  // just before Update
    };
    const Case cases[] = {
        {"back in state 0", [](sim::ControllerOptions& o) { o.bootState = 0; }, {}},
        {"never comes back", {},
         [](sim::SimulatedController& c) { c.ChangeFaults([](sim::Faults& f) { f.neverComeBack = true; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ControllerOptions options;
        // An empty std::function tests false, so a case written with {} skips that step.
        if (c.options)
            c.options(options);
        StartAndConnect(options);
        if (c.arm)
            c.arm(*controller_);
        std::optional<std::pair<std::string, std::string>> pageAtBox;
        // Takes the place of the handler set before, so it has to record the messages itself. It
        // reads the page while the box is being raised; after Click returns the order could no
        // longer be told.
        wizard::SetMessageBoxHandler([&](QWidget*, const QString&, const QString& text) {
            messages_.push_back(text);
            if (text.startsWith("The settings the Solvane had before the update are saved in "))
                pageAtBox.emplace(Text(IDC_TITLE).toStdString(), Told());
        });
        Click(IDC_NEXT);

        ASSERT_TRUE(pageAtBox.has_value()) << "no box named the backup; the page says: " << Told()
                                           << (messages_.empty() ? "" : "; the last box: " + messages_.back().toStdString());
        EXPECT_EQ(pageAtBox->first, "Update Process failed...");
        EXPECT_EQ(pageAtBox->second, kSettingsLost);
        EXPECT_EQ(Text(IDC_MESSAGE), kSettingsLost);
        // The dialog goes before the instrument it is connected to, and the old messages are
        // dropped so that the next case does not report them as its own.
        dialog_.reset();
        controller_.reset();
        messages_.clear();
    }
}

}  // namespace
