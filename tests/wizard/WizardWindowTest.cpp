// The real fwupdate program in a real window, used as a person uses it:
// clicks on the squares of the check boxes, the address typed with its dots,
// a double-click on Connect, Escape and the window manager's close during the
// update, Finish. What the window shows is checked on screenshots against the
// pictures the program carries, placed where its documentation puts them.

#include "resources/Resources.h"
#include "sim/SimulatedController.h"
#include "tests/support/SimHelpers.h"
#include "tests/support/x11/Desktop.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <thread>

using namespace solvane;
using namespace solvane::test;
using namespace std::chrono_literals;

namespace {

const QString kTitle = QStringLiteral("Solvane Firmware Update Tool");
// Message boxes are captioned with the program's name.
const QString kBoxTitle = QStringLiteral("fwupdate");
const QRgb kKeyColour = qRgb(1, 53, 103);

// A rectangle of the dialog template (dialog units) on the screen: each edge
// mapped on its own with the template font's base units, 6 x 13 pixels at
// 96 dots per inch, then moved to the window's client area.
QRect Place(const QRect& client, int x, int y, int width, int height)
{
    auto px = [](double dlu, double base, double units) { return static_cast<int>(std::lround(dlu * base / units)); };
    const int left = px(x, 6, 4), right = px(x + width, 6, 4);
    const int top = px(y, 13, 8), bottom = px(y + height, 13, 8);
    return QRect(left, top, right - left, bottom - top).translated(client.topLeft());
}

QImage Bitmap(int id)
{
    return CarriedBitmap(id);
}

class WizardWindow : public ::testing::Test {
protected:
    void StartTheUpdate();

    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        sim::ControllerOptions options;
        options.bootDelay = 500ms;
        controller_ = StartSim(options);

        program_.setProcessEnvironment(Desktop::ProgramEnvironment(home_.path()));
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.start(QStringLiteral(SOLVANE_FWUPDATE), {});
        ASSERT_TRUE(program_.waitForStarted());
        const auto id = Desktop::WaitForWindow(kTitle, 60s);
        if (!id)
            program_.waitForFinished(0);  // takes note of an ended program
        ASSERT_TRUE(id.has_value()) << "the wizard's window did not appear; the program "
                                    << (program_.state() == QProcess::NotRunning
                                            ? "ended with " + std::to_string(program_.exitCode())
                                            : std::string("still runs"))
                                    << "; visible windows: "
                                    << Desktop::VisibleWindowTitles().join(" | ").toStdString();
        window_ = *id;
        client_ = Desktop::ClientArea(window_);
        ASSERT_EQ(client_.size(), QSize(609, 535));
    }

    void TearDown() override
    {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished();
        }
    }

    QRect At(int x, int y, int width, int height) const { return Place(client_, x, y, width, height); }
    QRect Cancel() const { return At(349, 305, 50, 16); }
    QRect Next() const { return At(285, 305, 50, 16); }
    QRect Back() const { return At(231, 305, 50, 16); }
    QRect Title() const { return At(167, 79, 232, 35); }

    // Waits until the window manager has given the wizard's window the
    // keyboard again (after a box closed, typing goes nowhere until then).
    bool WaitUntilActive()
    {
        return WaitFor([&] { return Desktop::Xdotool({"getactivewindow"}).trimmed() == window_; }, 20s);
    }

    // Waits until the screen shows the bitmap in area.
    bool Shows(int bitmap, QRect area, std::chrono::seconds limit = 20s, std::optional<QRgb> key = kKeyColour)
    {
        const QImage image = Bitmap(bitmap);
        return WaitFor([&] { return FindBitmap(Desktop::Screenshot(), image, area, key).has_value(); }, limit);
    }

    QTemporaryDir home_;
    std::unique_ptr<sim::SimulatedController> controller_;
    QProcess program_;
    QString window_;
    QRect client_;
};

TEST_F(WizardWindow, LooksAsDocumented)
{
    ASSERT_TRUE(Shows(137, Next())) << "Next shows its blue arrow";
    const QImage screen = Desktop::Screenshot();
    Desktop::Save(screen, "look-requirements");
    // Each button its own image: normal Next and Cancel, and Back greyed.
    EXPECT_TRUE(FindBitmap(screen, Bitmap(139), Cancel(), kKeyColour));
    EXPECT_TRUE(FindBitmap(screen, Bitmap(141), Back(), kKeyColour));
    EXPECT_FALSE(FindBitmap(screen, Bitmap(138), Back(), kKeyColour)) << "a disabled Back shows the grey arrow";
    EXPECT_FALSE(FindBitmap(screen, Bitmap(139), Next(), kKeyColour));
    EXPECT_FALSE(FindBitmap(screen, Bitmap(137), Cancel(), kKeyColour));
    // The picture behind the controls, from the top-left corner, where no
    // control covers it: the banner down the left and the plain top right.
    const QImage background = Bitmap(149);
    const auto [compared, same] =
        ComparePicture(screen, client_.topLeft(), background, {QRect(0, 0, 240, 440), QRect(250, 0, 350, 100)});
    EXPECT_EQ(same, compared);

    // Under the mouse, Next glows.
    Desktop::MoveTo(Next().center());
    EXPECT_TRUE(Shows(145, Next())) << "the hovered Next shows its glowing arrow";

    // Not busy, the window manager's close ends the wizard, as Escape does.
    Desktop::Key("alt+F4");
    ASSERT_TRUE(program_.waitForFinished(20'000));
    EXPECT_EQ(program_.exitCode(), 0);
}

TEST_F(WizardWindow, AnUpdateAsAPersonDoesIt)
{
    // The squares of the three boxes; the first lies half under the
    // introduction text, and the click must reach it all the same.
    for (const QRect& box : {At(177, 164, 219, 25), At(177, 193, 222, 25), At(177, 220, 221, 25)})
        Desktop::Click(QPoint(box.left() + 6, box.center().y() - 3));
    Desktop::Click(Next().center());
    ASSERT_TRUE(Shows(135, At(191, 202, 192, 40), 20s, std::nullopt))
        << "the address page (with the display picture) did not come: " << Desktop::Save(Desktop::Screenshot(), "fail-boxes").toStdString();

    // Escape reaches the program: with the field still empty, Connect brings
    // up the box that says so, and Escape closes it (idle, as ever).
    Desktop::Click(Next().center());
    const auto box = Desktop::WaitForWindow(kBoxTitle, 20s);
    ASSERT_TRUE(box.has_value()) << "no box for the empty field: "
                                 << Desktop::Save(Desktop::Screenshot(), "fail-empty-box").toStdString();
    Desktop::Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return !Desktop::WindowVisible(*box); }, 20s)) << "Escape did not close the box";
    ASSERT_TRUE(WaitUntilActive()) << "the window did not get the keyboard back after the box";
    EXPECT_EQ(program_.state(), QProcess::Running);

    // The address, typed with its dots.
    Desktop::Click(At(225, 144, 127, 12).topLeft() + QPoint(10, 8));
    Desktop::Type(QString::fromStdString(controller_->Address()));
    Desktop::Save(Desktop::Screenshot(), "address");

    // A double-click on Connect: the second click must not press Update.
    Desktop::Click(Next().center(), 2);
    const auto doubleClicked = std::chrono::steady_clock::now();
    // Once Cancel glows under the mouse, every earlier click has been taken.
    Desktop::MoveTo(Cancel().center());
    ASSERT_TRUE(Shows(144, Cancel())) << Desktop::Save(Desktop::Screenshot(), "fail-connect").toStdString();
    ASSERT_TRUE(WaitFor([&] { return CommandsOf(*controller_, instrument::kAnnounceHost) == 1; }, 10s)) << "not connected";
    Desktop::Save(Desktop::Screenshot(), "ready");
    EXPECT_EQ(CommandsOf(*controller_, instrument::kReleaseHost), 0) << "the update started";
    EXPECT_TRUE(controller_->WriteControlStates().empty()) << "the controller was stopped";

    // Update; during the download, Escape and the window manager's close.
    // A click within the double-click time of Connect counts as part of the
    // double-click, so a person's click comes later.
    std::this_thread::sleep_until(doubleClicked + 600ms);
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return !controller_->DownloadFrames().empty(); }, 30s))
        << "no download; release requests " << CommandsOf(*controller_, instrument::kReleaseHost) << ", stop requests "
        << controller_->WriteControlStates().size() << "; "
        << Desktop::Save(Desktop::Screenshot(), "fail-update").toStdString();
    Desktop::Key("Escape");
    Desktop::Key("alt+F4");
    ASSERT_TRUE(Shows(136, At(164, 251, 28, 25), 10s, std::nullopt)) << "the warning of the update page";
    Desktop::Save(Desktop::Screenshot(), "updating");
    EXPECT_TRUE(Desktop::WindowVisible(window_));

    // The result page: a green title.
    ASSERT_TRUE(WaitFor([&] { return CountNear(Desktop::Screenshot(), Title(), qRgb(0, 210, 0)) > 30; }, 120s))
        << Desktop::Save(Desktop::Screenshot(), "fail-result").toStdString();
    // The title turns green a moment before the rest of the page follows.
    ASSERT_TRUE(WaitFor([&] { return !FindBitmap(Desktop::Screenshot(), Bitmap(136), At(164, 251, 28, 25)); }, 30s))
        << Desktop::Save(Desktop::Screenshot(), "fail-result-page").toStdString();
    Desktop::Save(Desktop::Screenshot(), "finished");
    EXPECT_EQ(program_.state(), QProcess::Running);
    EXPECT_EQ(controller_->FirmwareMajor(), 4u);
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);
    EXPECT_DOUBLE_EQ(controller_->Parameter(2), sim::ControllerOptions{}.parameters[2]);

    // Finish ends the program.
    Desktop::Click(Next().center());
    ASSERT_TRUE(program_.waitForFinished(20'000));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
}

// Return held down on the address page: it presses Connect, and the server
// goes on repeating it onto the page that comes then. The repeats must not
// act there: neither Update (which would stop the instrument) nor Cancel.
TEST_F(WizardWindow, ReturnHeldOnConnectDoesNotActOnTheNextPage)
{
    ASSERT_TRUE(Desktop::AutoRepeatOn()) << "the X server does not repeat held keys";
    for (const QRect& box : {At(177, 164, 219, 25), At(177, 193, 222, 25), At(177, 220, 221, 25)})
        Desktop::Click(QPoint(box.left() + 6, box.center().y() - 3));
    Desktop::Click(Next().center());
    ASSERT_TRUE(Shows(135, At(191, 202, 192, 40), 20s, std::nullopt))
        << "the address page did not come: " << Desktop::Save(Desktop::Screenshot(), "fail-held-boxes").toStdString();
    const QPoint field = At(225, 144, 127, 12).topLeft() + QPoint(10, 8);
    const QString address = QString::fromStdString(controller_->Address());

    // Positive control: held in the address field, Backspace repeats until
    // every digit is gone (a single one would take one), so Connect says the
    // field is empty.
    Desktop::Click(field);
    Desktop::Type(address);
    Desktop::HoldKey("BackSpace", 1500ms);
    Desktop::Click(Next().center());
    const auto box = Desktop::WaitForWindow(kBoxTitle, 20s);
    ASSERT_TRUE(box.has_value()) << "held Backspace did not repeat in the window: "
                                 << Desktop::Save(Desktop::Screenshot(), "fail-held-control").toStdString();
    Desktop::Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return !Desktop::WindowVisible(*box); }, 20s));
    ASSERT_TRUE(WaitUntilActive()) << "the window did not get the keyboard back after the box";
    ASSERT_EQ(controller_->ConnectionsAccepted(), 0);

    // Return held: it connects, then goes on repeating for a second.
    Desktop::Click(field);
    Desktop::Type(address);
    const auto pressed = std::chrono::steady_clock::now();
    Desktop::KeyDown("Return");
    const bool connected = WaitFor([&] { return CommandsOf(*controller_, instrument::kAnnounceHost) == 1; }, 20s);
    if (connected) {
        // Still held: the repeats are the input. Those stamped within the
        // busy time (or a double-click's) after the press are refused by
        // their time alone; held a second beyond that, the later ones test
        // the guard against keys held over a page change, however slowly
        // the connect went.
        const auto staleFor =
            std::max<std::chrono::steady_clock::duration>(std::chrono::steady_clock::now() - pressed, 400ms);
        std::this_thread::sleep_for(staleFor + 1s);
    }
    Desktop::KeyUp("Return");
    ASSERT_TRUE(connected) << "Return did not connect: "
                           << Desktop::Save(Desktop::Screenshot(), "fail-held-connect").toStdString();
    // Once Cancel glows under the mouse, every key event before has been taken.
    Desktop::MoveTo(Cancel().center());
    const QImage glowing = Bitmap(144);
    ASSERT_TRUE(WaitFor(
        [&] {
            return program_.state() == QProcess::NotRunning ||
                   FindBitmap(Desktop::Screenshot(), glowing, Cancel(), kKeyColour).has_value();
        },
        20s))
        << Desktop::Save(Desktop::Screenshot(), "fail-held-glow").toStdString();
    const QImage screen = Desktop::Screenshot();
    Desktop::Save(screen, "held-return");
    ASSERT_EQ(program_.state(), QProcess::Running) << "a repeat ended the program";
    EXPECT_TRUE(Desktop::WindowVisible(window_));
    EXPECT_TRUE(controller_->WriteControlStates().empty()) << "a repeat started the update";
    EXPECT_EQ(CommandsOf(*controller_, instrument::kReleaseHost), 0) << "a repeat left the page";
    // The ready page: the address page's display picture is gone, the
    // update page's warning has not come.
    EXPECT_FALSE(FindBitmap(screen, Bitmap(135), At(191, 202, 192, 40)));
    EXPECT_FALSE(FindBitmap(screen, Bitmap(136), At(164, 251, 28, 25)));

    // A fresh key acts: Escape on the idle page ends the wizard.
    Desktop::Key("Escape");
    ASSERT_TRUE(program_.waitForFinished(20'000));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
}

// The window started from a terminal, interrupted there: idle, the program
// ends at once; in the middle of the update it finishes the update, shows
// how it ended, and then ends with the update's own status.
// Walks the wizard to the update and waits until the download is under way.
void WizardWindow::StartTheUpdate()
{
    for (const QRect& box : {At(177, 164, 219, 25), At(177, 193, 222, 25), At(177, 220, 221, 25)})
        Desktop::Click(QPoint(box.left() + 6, box.center().y() - 3));
    Desktop::Click(Next().center());
    ASSERT_TRUE(Shows(135, At(191, 202, 192, 40), 20s, std::nullopt))
        << Desktop::Save(Desktop::Screenshot(), "fail-interrupt-boxes").toStdString();
    Desktop::Click(At(225, 144, 127, 12).topLeft() + QPoint(10, 8));
    Desktop::Type(QString::fromStdString(controller_->Address()));
    Desktop::Click(Next().center());
    const auto connectClicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return CommandsOf(*controller_, instrument::kAnnounceHost) == 1; }, 20s))
        << "not connected";
    // Once Cancel glows under the mouse, the ready page takes input; a
    // click within the double-click time of Connect would count as part of
    // it, so a person's click comes later.
    Desktop::MoveTo(Cancel().center());
    ASSERT_TRUE(Shows(144, Cancel())) << Desktop::Save(Desktop::Screenshot(), "fail-interrupt-ready").toStdString();
    std::this_thread::sleep_until(connectClicked + 600ms);
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return !controller_->DownloadFrames().empty(); }, 30s))
        << Desktop::Save(Desktop::Screenshot(), "fail-interrupt-update").toStdString();

}

TEST_F(WizardWindow, AnInterruptionDuringTheUpdateIsHeldUntilItHasEnded)
{
    StartTheUpdate();
    if (HasFatalFailure())
        return;

    // Ctrl-C in the terminal it was started from reaches the program itself.
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGINT), 0);
    ASSERT_TRUE(Shows(136, At(164, 251, 28, 25), 10s, std::nullopt)) << "the update page went away";
    EXPECT_EQ(program_.state(), QProcess::Running);
    ASSERT_TRUE(program_.waitForFinished(120'000)) << Desktop::Save(Desktop::Screenshot(), "fail-interrupt-end").toStdString();
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0) << "the update's own status";
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);
    EXPECT_DOUBLE_EQ(controller_->Parameter(2), sim::ControllerOptions{}.parameters[2]);
    EXPECT_EQ(controller_->WriteControlStates(), (std::vector<std::uint16_t>{6, 5}));
}

// The same when the settings do not all go back (the controller answers a
// write without taking it): the window shows the end and the box that names
// the backup, and then ends with the status of settings not restored, as the
// command line does.
TEST_F(WizardWindow, AnInterruptedUpdateWhoseSettingsDidNotGoBackEndsWithItsOwnStatus)
{
    controller_->ChangeFaults([](sim::Faults& f) { f.ignoredParameterWrite = 2; });
    StartTheUpdate();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
    const auto box = Desktop::WaitForWindow(kBoxTitle, 120s);
    ASSERT_TRUE(box.has_value()) << "no box naming the backup: "
                                 << Desktop::Save(Desktop::Screenshot(), "fail-interrupt-box").toStdString();
    EXPECT_EQ(program_.state(), QProcess::Running) << "ended before the box was answered";
    Desktop::Key("Return");
    ASSERT_TRUE(program_.waitForFinished(60'000)) << Desktop::Save(Desktop::Screenshot(), "fail-interrupt-7").toStdString();
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 7) << "settings not restored";
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);
}

// Finish after an update whose settings did not all go back ends the window
// with the command line's status for that outcome, not with 0.
TEST_F(WizardWindow, FinishAfterAFailedUpdateEndsWithItsStatus)
{
    controller_->ChangeFaults([](sim::Faults& f) { f.ignoredParameterWrite = 2; });
    StartTheUpdate();
    if (HasFatalFailure())
        return;
    const auto box = Desktop::WaitForWindow(kBoxTitle, 120s);
    ASSERT_TRUE(box.has_value()) << "no box naming the backup: "
                                 << Desktop::Save(Desktop::Screenshot(), "fail-finish-box").toStdString();
    Desktop::Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !Desktop::WindowVisible(*box); }, 20s));
    ASSERT_TRUE(WaitUntilActive());
    // The end page takes the click (Finish lit), and it ends the window.
    EXPECT_EQ(program_.state(), QProcess::Running);
    Desktop::Click(Next().center());
    ASSERT_TRUE(program_.waitForFinished(20'000)) << Desktop::Save(Desktop::Screenshot(), "fail-finish").toStdString();
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 7) << "settings not restored";
}

TEST_F(WizardWindow, AnInterruptionWhileNothingChangesEndsTheWindowAtOnce)
{
    ASSERT_TRUE(Desktop::WindowVisible(window_));
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGINT), 0);
    ASSERT_TRUE(program_.waitForFinished(20'000));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 130);
    EXPECT_EQ(controller_->ConnectionsAccepted(), 0);
}

}  // namespace
