// The pages: preconditions, address, compatibility decision, Back, Cancel,
// Finish and the progress message.

#include "widgets/CFoundList.h"
#include "wizard/QtWindowMessages.h"
#include "tests/wizard/WizardFixture.h"

#include <QLineEdit>
#include <QTest>

#include <ostream>

using namespace solvane;
using namespace solvane::wizard;
using solvane::test::kAmber;
using solvane::test::kGreen;
using solvane::test::kLight;

namespace {

// Adds nothing to the fixture. The separate name only groups these tests, which work through the
// fixture's dialog_ and read the message boxes it records in messages_ and captions_.
class PagesTest : public test::WizardFixture {};

TEST_F(PagesTest, OpensOnTheRequirementsPage)
{
    MakeDialog();
    EXPECT_EQ(dialog_->windowTitle(), "Solvane Firmware Update Tool");
    EXPECT_EQ(dialog_->Page(), WizardPage::Requirements);
    EXPECT_EQ(Text(IDC_TARGET_VERSION_CAPTION), "Update to Firmware-Version: ");
    EXPECT_EQ(Text(IDC_TARGET_VERSION), "4.300");
    EXPECT_FALSE(Enabled(IDC_BACK));
    EXPECT_TRUE(Enabled(IDC_NEXT));
    EXPECT_TRUE(Enabled(IDC_CANCEL));
    // The window flags must lack the title bar's close button, so on this page Cancel is the
    // visible way out.
    EXPECT_FALSE(dialog_->windowFlags() & Qt::WindowCloseButtonHint);
    for (int id : {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_INTRO, IDC_FOOT})
        EXPECT_TRUE(Visible(id)) << id;
    for (int id : {IDC_ADDRESS, IDC_HINT, IDC_DISPLAY_PICTURE, IDC_PROGRESS, IDC_CURRENT_VERSION})
        EXPECT_FALSE(Visible(id)) << id;
}

TEST_F(PagesTest, EveryBoxMustBeTicked)
{
    MakeDialog();
    // Only the middle box is left open, so a check that looked at just the first or the last box
    // would let this through.
    CheckBoxes(true, false, true);
    Click(IDC_NEXT);
    EXPECT_EQ(dialog_->Page(), WizardPage::Requirements);
    // Asserted rather than expected, because the lines below index messages_ and captions_, and
    // that needs an entry to be there.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Please confirm the update requirements by clicking the checkboxes above!");
    EXPECT_EQ(captions_[0], "fwupdate");

    CheckBoxes(true, true, true);
    Click(IDC_NEXT);
    EXPECT_EQ(dialog_->Page(), WizardPage::Address);
    EXPECT_EQ(Text(IDC_TITLE), "Preparing for the update process");
    EXPECT_EQ(Text(IDC_MESSAGE), "Please enter the IP-address of your Solvane Hardware below and click next.");
    EXPECT_EQ(Caption(IDC_NEXT), "&Connect");
    EXPECT_TRUE(Enabled(IDC_BACK));
    EXPECT_TRUE(Visible(IDC_ADDRESS));
    EXPECT_TRUE(Visible(IDC_HINT));
    EXPECT_FALSE(Visible(IDC_CHECK_CONNECTED));
}

TEST_F(PagesTest, BlankAddressIsRefusedAndAPartlyFilledOneReadsZeros)
{
    MakeDialog();
    CheckBoxes(true, true, true);
    Click(IDC_NEXT);
    // The second click is already on the address page, where the button means Connect and the
    // field is still blank. It must give a message box and leave the page as it is, without an
    // attempt to connect.
    Click(IDC_NEXT);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "The IP field is empty! Please enter a valid IP address first.");
    EXPECT_EQ(dialog_->Page(), WizardPage::Address);

    // Only the first field: the facade is asked for 10.0.0.0. No packet may
    // go there, so the connection is refused before it is made.
    std::vector<std::array<std::uint8_t, 4>> asked;
    // The filter notes each address it is asked about and answers false, which refuses the
    // connection. The wizard then takes its ordinary path for a failed connect, checked further
    // down.
    ads::test_hooks::SetConnectFilter([&asked](const std::array<std::uint8_t, 4>& ip) {
        asked.push_back(ip);
        return false;
    });
    // The address control is built from four line edits, one for each byte. Typing goes into the
    // first alone, and the other three stay blank and have to read as 0.
    auto fields = Get(IDC_ADDRESS)->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 4);
    QTest::keyClicks(fields[0], "10");
    Click(IDC_NEXT);
    // Only the first request is compared, so the test does not fix how many times the address is
    // asked for.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], (std::array<std::uint8_t, 4>{10, 0, 0, 0}));
    EXPECT_EQ(dialog_->Page(), WizardPage::Finished);
    EXPECT_EQ(Text(IDC_TITLE), "Update Process failed...");
    EXPECT_EQ(TitleColour(), kAmber);
    EXPECT_EQ(Text(IDC_MESSAGE), "Couldn't connect to Solvane System");
    EXPECT_EQ(Caption(IDC_NEXT), "&Finish");
    EXPECT_TRUE(Enabled(IDC_BACK));
    EXPECT_FALSE(Visible(IDC_ADDRESS));

    // Back leads to the address page for another try.
    Click(IDC_BACK);
    EXPECT_EQ(dialog_->Page(), WizardPage::Address);
    EXPECT_EQ(Caption(IDC_NEXT), "&Connect");
    EXPECT_TRUE(Visible(IDC_ADDRESS));
}

// The search in the Qt window: the list filled from the search's thread
// through the window's queue, a row chosen filling the address field, the
// window live meanwhile; a failed connect's reason beneath its message.
TEST_F(PagesTest, TheSearchFillsTheListAndAChosenRowTheAddress)
{
    auto controller = test::StartSim();
    const platform::IPv4 sim{controller->AddressBytes()};
    MakeDialog();
    update::SearchSeams seams;
    // Stands in for the network: only the simulator's address answers, every other one gives
    // nullopt. That makes exactly one hit certain and keeps the search from opening a connection
    // to the simulator, which the connection count below relies on.
    seams.search.probe = [sim](const platform::IPv4& a) -> std::optional<link::ProbedController> {
        if (!(a == sim))
            return std::nullopt;
        return link::ProbedController{a, 0, "Solvane BC", ads::AdsVersion{2, 11, 1340}, ads::kAdsStateRun, {}};
    };
    dialog_->SetSearchSeams(seams);
    // A 24-bit prefix leaves 256 addresses; without the network and the broadcast address 254
    // remain, the number the status text has to name.
    dialog_->SetSearchNetworks({platform::NetworkOf(sim, 24)});
    CheckBoxes(true, true, true);
    Click(IDC_NEXT);
    EXPECT_TRUE(Visible(IDC_SEARCH));
    EXPECT_FALSE(Visible(IDC_FOUND));
    Click(IDC_SEARCH);
    EXPECT_TRUE(Visible(IDC_FOUND));
    auto* list = Get<widgets::CFoundList>(IDC_FOUND);
    // Events have to be processed inside the condition. The results arrive through this thread's
    // queue, so a plain wait would never see the status change and would run into the 20 seconds.
    ASSERT_TRUE(test::WaitUntil([&] {
        QApplication::processEvents();
        return Text(IDC_SEARCH_STATUS).startsWith("1 Solvane system found among 254 addresses.");
    }, std::chrono::seconds(20))) << Text(IDC_SEARCH_STATUS).toStdString();
    // Must hold before the row is read, since topLevelItem(0) is null in an empty list.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), controller->Address());
    EXPECT_EQ(list->topLevelItem(0)->text(2), "no status");
    EXPECT_EQ(Caption(IDC_SEARCH), "&Search");

    list->setCurrentItem(list->topLevelItem(0));
    QApplication::processEvents();
    std::uint8_t b[4];
    Get<widgets::CIPAddressCtrl>(IDC_ADDRESS)->GetAddress(b[0], b[1], b[2], b[3]);
    EXPECT_EQ((platform::IPv4{{b[0], b[1], b[2], b[3]}}), sim);
    EXPECT_EQ(controller->ConnectionsAccepted(), 0) << "connected before Connect";

    // Connect to it, gone meanwhile: the reason beneath the message.
    controller->Stop();
    // The simulator has stopped, so its address is still valid but its port is closed. This gives
    // the specific reason text, where the refused connect of the blank-address test only checks
    // the general message.
    Click(IDC_NEXT);
    ASSERT_EQ(dialog_->Page(), WizardPage::Finished);
    EXPECT_TRUE(Visible(IDC_CONNECT_REASON));
    EXPECT_EQ(Text(IDC_CONNECT_REASON), "Nothing listens on port 48898 at that address.");
    EXPECT_FALSE(Visible(IDC_FOUND));
    Click(IDC_BACK);
    EXPECT_FALSE(Visible(IDC_CONNECT_REASON));
    // The list comes back with the address page, without another click on Search.
    EXPECT_TRUE(Visible(IDC_FOUND));
}

// One row of the table: the first three members set up the simulated controller, the rest are what
// the wizard must show after connecting to it. The caption of the Next button is not stored, as it
// follows from the page.
struct Compatibility {
    std::uint8_t major, minor;
    std::int32_t hardware;
    WizardPage page;
    const char* title;
    QColor colour;
    const char* message;
};

// Named by what it varies, so a row's test name is the same in every build.
void PrintTo(const Compatibility& c, std::ostream* out)
{
    *out << "firmware " << int(c.major) << "." << int(c.minor) << ", hardware " << c.hardware;
}

class CompatibilityTest : public test::WizardFixture, public ::testing::WithParamInterface<Compatibility> {};

TEST_P(CompatibilityTest, DecidesByVersionAndHardwareNumber)
{
    const Compatibility& c = GetParam();
    sim::ControllerOptions options;
    options.firmwareMajor = c.major;
    options.firmwareMinor = c.minor;
    options.hardwareNumber = c.hardware;
    auto controller = test::StartSim(options);
    MakeDialog();
    ConnectTo(*controller);
    EXPECT_EQ(dialog_->Page(), c.page);
    EXPECT_EQ(Text(IDC_TITLE), c.title);
    EXPECT_EQ(TitleColour(), c.colour);
    EXPECT_EQ(Text(IDC_MESSAGE), c.message);
    EXPECT_EQ(Caption(IDC_NEXT), c.page == WizardPage::ReadyToUpdate ? "&Update" : "&Finish");
    EXPECT_TRUE(Visible(IDC_CURRENT_VERSION));
    // The expected text goes through the same decoding as the link, to three decimals, the form in
    // which the target reads 4.300.
    EXPECT_EQ(Text(IDC_CURRENT_VERSION), QString::asprintf("%.3f", double(link::DecodeFirmwareVersion(c.major, c.minor).stored)));
    EXPECT_TRUE(Enabled(IDC_BACK));
    EXPECT_TRUE(Enabled(IDC_NEXT));
    EXPECT_NE(dialog_->Driver().GetState(), link::kNotConnected) << "the link stays open on every row";
}

const char kNotCompatible[] = "The Solvane is not compatible to this Firmware Version!";
const char kFailed[] = "Update Process failed...";
const char kReady[] = "SOLVANE successfully connected. You can continue the process by pressing Update";
const char kPreparing[] = "Preparing for the update process";

// The rows sit on both sides of each limit. Hardware 3499 and 5000 are refused, 3500 and 4999
// accepted; firmware 2.99 is refused, 3.0 accepted. The minor number counts as digits after the
// point, not as a whole number: against the target 4.3, 4.31 is newer and 4.29 older, though 29 is
// greater than 3.
INSTANTIATE_TEST_SUITE_P(
    Table, CompatibilityTest,
    ::testing::Values(
        Compatibility{2, 99, 3600, WizardPage::Finished, kFailed, kAmber, kNotCompatible},
        Compatibility{3, 0, 3500, WizardPage::ReadyToUpdate, kPreparing, kLight, kReady},
        Compatibility{4, 2, 3499, WizardPage::Finished, kFailed, kAmber, kNotCompatible},
        Compatibility{4, 2, 5000, WizardPage::Finished, kFailed, kAmber, kNotCompatible},
        Compatibility{4, 2, 4999, WizardPage::ReadyToUpdate, kPreparing, kLight, kReady},
        Compatibility{4, 31, 3600, WizardPage::Finished, "Update stopped", kAmber,
                      "The Solvane is already using a newer firmware version!"},
        Compatibility{4, 3, 3600, WizardPage::Finished, "Update Process finished", kGreen,
                      "The Solvane is already using this firmware version!"},
        Compatibility{4, 29, 3600, WizardPage::ReadyToUpdate, kPreparing, kLight, kReady}));

TEST_F(PagesTest, BackFromReadyToUpdateClosesTheLinkAndTheNextConnectWorks)
{
    auto controller = test::StartSim();
    MakeDialog();
    ConnectTo(*controller);
    ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
    Click(IDC_BACK);
    EXPECT_EQ(dialog_->Page(), WizardPage::Requirements);
    EXPECT_EQ(dialog_->Driver().GetState(), link::kNotConnected);
    EXPECT_EQ(Text(IDC_TITLE), "Welcome to Varnel Solvane Firmware Update");
    EXPECT_EQ(Text(IDC_FOOT), "Check the boxes and click next to continue.");
    EXPECT_FALSE(Enabled(IDC_BACK));
    EXPECT_EQ(Caption(IDC_NEXT), "&Next");
    EXPECT_TRUE(Get<widgets::WCheckBox>(IDC_CHECK_CONNECTED)->isChecked()) << "the boxes keep their state";

    // The first click passes the boxes, which are still ticked, and the second connects with the
    // address entered before. Nothing is typed again, so this also shows that the address survives
    // Back.
    Click(IDC_NEXT);
    Click(IDC_NEXT);
    EXPECT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
}

TEST_F(PagesTest, BackFromARefusalClosesTheLink)
{
    sim::ControllerOptions options;
    options.firmwareMinor = 31;  // newer than the target
    auto controller = test::StartSim(options);
    MakeDialog();
    ConnectTo(*controller);
    ASSERT_EQ(dialog_->Page(), WizardPage::Finished);
    // From a refusal Back leads to the address page, while from the ready page it goes to the
    // requirements. Both ways must close the link.
    Click(IDC_BACK);
    EXPECT_EQ(dialog_->Page(), WizardPage::Address);
    EXPECT_EQ(dialog_->Driver().GetState(), link::kNotConnected);
    EXPECT_EQ(TitleColour(), kLight);
    EXPECT_TRUE(Enabled(IDC_CANCEL));
}

TEST_F(PagesTest, CancelDisconnectsAndFinishEnds)
{
    auto controller = test::StartSim();
    MakeDialog();
    ConnectTo(*controller);
    Click(IDC_CANCEL);
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->Driver().GetState(), link::kNotConnected);
    // The last command the controller saw must be the release, so Cancel gives the host back
    // before the link goes down.
    EXPECT_EQ(controller->Commands().back().code, link::kReleaseHost);

    sim::ControllerOptions newer;
    // The same minor number as the target, so connecting ends directly on the last page, where
    // Next has become Finish.
    newer.firmwareMinor = 3;
    auto same = test::StartSim(newer);
    MakeDialog();
    ConnectTo(*same);
    ASSERT_EQ(dialog_->Page(), WizardPage::Finished);
    Click(IDC_NEXT);
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(PagesTest, ProgressMessageMovesTheBar)
{
    MakeDialog();
    auto* bar = Get<QProgressBar>(IDC_PROGRESS);
    // No update has run here, so the test sets the range itself. It has to include 72, as
    // QProgressBar ignores a value outside its range.
    bar->setRange(0, 82);
    wizard::EventWindow window(dialog_.get());
    // Posting only queues the message, so the bar moves once the events are processed. The bar
    // does not show the posted number as it is: 60 must appear as 72.
    platform::PostWindowMessage(&window, platform::WM_UPDATE_PROGRESS, 60, 0);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 72);
}

}  // namespace
