// What a person's habits do to the wizard: clicks, keys and close requests
// while it connects or updates, the second click of a double-click, clicks on
// controls that a text overlaps, and going Back to an instrument in state 0.

#include "firmware/DownloadFirmware.h"
#include "tests/wizard/WizardFixture.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTimer>

using namespace solvane;
using namespace solvane::wizard;
using namespace std::chrono_literals;

namespace {

class InputTest : public test::WizardFixture {
protected:
    // Every way a person tries to get out or press on: Escape, the window
    // manager's close, and clicks on the three buttons.
    void PressEverything()
    {
        QTest::keyClick(dialog_.get(), Qt::Key_Escape);
        dialog_->close();
        for (int id : {IDC_CANCEL, IDC_BACK, IDC_NEXT})
            QTest::mouseClick(Get(id), Qt::LeftButton);
    }

    // A click with the window system's event times, as a person makes it.
    void TimedClick(int id, unsigned long pressedAt, bool secondOfDouble = false)
    {
        QWidget* button = Get(id);
        const QPointF at = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(at);
        auto send = [&](QEvent::Type type, Qt::MouseButtons buttons, unsigned long time) {
            QMouseEvent event(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
            event.setTimestamp(time);
            QApplication::sendEvent(button, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, pressedAt);
        if (secondOfDouble)
            send(QEvent::MouseButtonDblClick, Qt::LeftButton, pressedAt);
        send(QEvent::MouseButtonRelease, Qt::NoButton, pressedAt + 60);
        QApplication::processEvents();
    }

    bool UpdateStarted(const sim::SimulatedController& controller)
    {
        for (const auto& c : controller.Commands())
            if (c.code == link::kReleaseHost)
                return true;
        return !controller.WriteControlStates().empty();
    }
};

TEST_F(InputTest, NothingPressedWhileConnectingActsAndNextWaits)
{
    sim::ControllerOptions options;
    auto controller = test::StartSim(options);
    // Every command of the connect takes a while.
    controller->ChangeFaults([](sim::Faults& f) { f.answerDelay = 30ms; });
    MakeDialog();
    CheckBoxes(true, true, true);
    Click(IDC_NEXT);
    EnterAddress(controller->AddressBytes());

    bool nextEnabledMeanwhile = true;
    QTimer::singleShot(0, [&] {
        nextEnabledMeanwhile = Enabled(IDC_NEXT);
        PressEverything();
    });
    Click(IDC_NEXT);

    EXPECT_FALSE(nextEnabledMeanwhile);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
    EXPECT_TRUE(Enabled(IDC_NEXT));
    EXPECT_FALSE(UpdateStarted(*controller));
}

TEST_F(InputTest, EscapeAndCloseDuringTheUpdateLeaveTheWindowToShowTheResult)
{
    sim::ControllerOptions options;
    options.bootDelay = 0ms;
    auto controller = test::StartSim(options);
    UpdateSeams seams;
    int downloads = 0;
    seams.download = [&](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        PressEverything();
        ++downloads;
        const auto result = firmware::DownloadFirmware(b0, b1, b2, b3, clock_);
        PressEverything();
        return result;
    };
    MakeDialog(seams);
    ConnectTo(*controller);
    ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
    Click(IDC_NEXT);

    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(dialog_->Page(), WizardPage::Finished);
    EXPECT_EQ(Text(IDC_MESSAGE), "The latest version of the Solvane firmware has been successfully installed.");
    EXPECT_EQ(controller->FirmwareMinor(), 3u);

    // Idle again: Escape ends the wizard as ever.
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(InputTest, TheSecondClickOfADoubleClickOnConnectDoesNotStartTheUpdate)
{
    auto controller = test::StartSim();
    MakeDialog();
    CheckBoxes(true, true, true);
    Click(IDC_NEXT);
    EnterAddress(controller->AddressBytes());

    TimedClick(IDC_NEXT, 10'000);                // Connect
    ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
    TimedClick(IDC_NEXT, 10'150, true);          // lands on Update
    EXPECT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
    EXPECT_FALSE(UpdateStarted(*controller));

    // A click made after the page was there is the person's own.
    TimedClick(IDC_BACK, 20'000);
    EXPECT_EQ(dialog_->Page(), WizardPage::Requirements);
}

TEST_F(InputTest, EveryControlTakesTheClicksOnItsOwnAreaOnEveryPage)
{
    sim::ControllerOptions options;
    auto controller = test::StartSim(options);
    MakeDialog();
    // Points on a grid over each control that takes input; a text or a
    // picture over it must let them through.
    auto checkPage = [this](const char* page) {
        for (int id : {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_ADDRESS,
                       IDC_CANCEL, IDC_BACK, IDC_NEXT}) {
            QWidget* control = Get(id);
            if (!control->isVisible())
                continue;
            const QRect r = control->geometry();
            for (int x = r.left() + 1; x < r.right(); x += 4)
                for (int y = r.top() + 1; y < r.bottom(); y += 4) {
                    QWidget* hit = dialog_->childAt(x, y);
                    ASSERT_TRUE(hit == control || control->isAncestorOf(hit))
                        << page << ": control " << id << " at " << x << "," << y << " is covered by "
                        << (hit ? hit->metaObject()->className() : "nothing");
                }
        }
    };
    checkPage("requirements");
    CheckBoxes(true, true, true);
    Click(IDC_NEXT);
    checkPage("address");
    EnterAddress(controller->AddressBytes());
    Click(IDC_NEXT);
    ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
    checkPage("ready");

    // The square of the box under the introduction text, clicked through the
    // window as a person does.
    Click(IDC_BACK);
    auto* box = Get<widgets::WCheckBox>(IDC_CHECK_PROGRAMS_CLOSED);
    box->setChecked(false);
    const QPoint square = box->geometry().topLeft() + QPoint(6, box->height() / 2 - 4);
    QTest::mouseClick(dialog_->windowHandle(), Qt::LeftButton, {}, square);
    EXPECT_TRUE(box->isChecked());
}

TEST_F(InputTest, BackFromAnInstrumentInStateZeroClosesTheLinkSoConnectWorksAgain)
{
    sim::ControllerOptions options;
    options.state = 0;
    auto controller = test::StartSim(options);
    MakeDialog();
    ConnectTo(*controller);
    ASSERT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate);
    ASSERT_EQ(dialog_->Driver().GetState(), 0);
    Click(IDC_BACK);
    EXPECT_EQ(dialog_->Driver().GetState(), link::kNotConnected);
    Click(IDC_NEXT);
    Click(IDC_NEXT);
    EXPECT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate) << Text(IDC_MESSAGE).toStdString();

    // The same from a refusal, Back to the address page.
    options.firmwareMinor = 3;  // already up to date
    auto current = test::StartSim(options);
    EnterAddress(current->AddressBytes());
    Click(IDC_BACK);
    Click(IDC_BACK);
    Click(IDC_NEXT);
    Click(IDC_NEXT);
    ASSERT_EQ(dialog_->Page(), WizardPage::Finished);
    Click(IDC_BACK);
    EXPECT_EQ(dialog_->Driver().GetState(), link::kNotConnected);
    Click(IDC_NEXT);
    EXPECT_EQ(Text(IDC_MESSAGE), "The Solvane is already using this firmware version!");
}

TEST_F(InputTest, BackRestoresTheFootTextInTheDialogFont)
{
    auto controller = test::StartSim();
    UpdateSeams seams;
    seams.download = [](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) { return firmware::kDownloadDone; };
    MakeDialog(seams);
    const QFont start = Get(IDC_FOOT)->font();
    ConnectTo(*controller);
    Click(IDC_NEXT);  // an update that does not take, with its large warning
    ASSERT_EQ(dialog_->Page(), WizardPage::Finished);
    Click(IDC_BACK);
    Click(IDC_BACK);
    ASSERT_EQ(dialog_->Page(), WizardPage::Requirements);
    EXPECT_EQ(Get(IDC_FOOT)->font().pointSizeF(), start.pointSizeF());
    EXPECT_FALSE(Get(IDC_FOOT)->font().bold());
}

// Return held down: the press that changes the page, the window system's
// repeats that follow it, the release. Only a fresh press acts again. The
// focus is put where Return acts on each page (the default button, or a
// button of the new page itself), so a repeat that got through would act.
// Repeats come flagged as such, or (when the toolkit misses the pairing) as
// a release and a press of one time.
TEST_F(InputTest, AKeyHeldWhileThePageChangesDoesNotActOnTheNewPage)
{
    struct Case {
        const char* name;
        bool onAddressPage;  // else on the requirements page, boxes ticked
        int focusBefore, focusAfter;
        WizardPage pageAfterPress;
        bool flagged;
    };
    for (const Case& c : {Case{"Return on Connect, then on Update", true, IDC_ADDRESS, IDC_NEXT,
                               WizardPage::ReadyToUpdate, true},
                          Case{"Return on Next, then on Connect", false, IDC_CHECK_NO_POWER_DOWN, IDC_ADDRESS,
                               WizardPage::Address, true},
                          Case{"Return on Connect, then on Update, repeats unflagged", true, IDC_ADDRESS, IDC_NEXT,
                               WizardPage::ReadyToUpdate, false},
                          Case{"Return on Next, then on Connect, repeats unflagged", false, IDC_CHECK_NO_POWER_DOWN,
                               IDC_ADDRESS, WizardPage::Address, false}}) {
        SCOPED_TRACE(c.name);
        auto controller = test::StartSim();
        UpdateSeams seams;
        int downloads = 0;
        seams.download = [&](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
            ++downloads;
            return firmware::kDownloadDone;
        };
        MakeDialog(seams);
        CheckBoxes(true, true, true);
        if (c.onAddressPage)
            Click(IDC_NEXT);
        EnterAddress(controller->AddressBytes());
        ASSERT_EQ(dialog_->Page(), c.onAddressPage ? WizardPage::Address : WizardPage::Requirements);
        auto focus = [this](int id) {
            Get(id)->setFocus();
            ASSERT_TRUE(Get(id)->hasFocus() || Get(id)->isAncestorOf(QApplication::focusWidget())) << id;
        };

        focus(c.focusBefore);
        unsigned long time = 50'000;
        SendKey(dialog_.get(), QEvent::KeyPress, Qt::Key_Return, false, time);
        ASSERT_EQ(dialog_->Page(), c.pageAfterPress) << "the press itself acts";
        const int connections = controller->ConnectionsAccepted();
        focus(c.focusAfter);
        for (int i = 0; i < 5; ++i) {
            time += 30;
            SendKey(dialog_.get(), QEvent::KeyRelease, Qt::Key_Return, c.flagged, time);
            SendKey(dialog_.get(), QEvent::KeyPress, Qt::Key_Return, c.flagged, time);
        }
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_EQ(dialog_->Page(), c.pageAfterPress);
        EXPECT_EQ(downloads, 0);
        EXPECT_FALSE(UpdateStarted(*controller));
        EXPECT_EQ(controller->ConnectionsAccepted(), connections) << "a repeat pressed Connect";
        EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();

        // Let go and pressed again, later than the double-click time after
        // Connect: that press is the person's own.
        SendKey(dialog_.get(), QEvent::KeyRelease, Qt::Key_Return, false, time + 1);
        SendKey(dialog_.get(), QEvent::KeyPress, Qt::Key_Return, false, time + 1000);
        SendKey(dialog_.get(), QEvent::KeyRelease, Qt::Key_Return, false, time + 1060);
        if (c.onAddressPage)
            EXPECT_GT(downloads, 0) << "the fresh press did not start the update";
        else
            EXPECT_EQ(dialog_->Page(), WizardPage::ReadyToUpdate) << "the fresh press did not connect";
        dialog_.reset();
        messages_.clear();
    }
}

TEST_F(InputTest, TheWindowIconCarriesEverySizeOfTheIcon)
{
    MakeDialog();
    const QList<QSize> sizes = dialog_->windowIcon().availableSizes();
    for (int side : {16, 24, 32, 48})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}

}  // namespace
