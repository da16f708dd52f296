// fwupdate-wizard.exe, the Windows window program, used as a person uses it:
// under Wine, in a real window on the tests' own X server, with clicks and
// keys through the server, against the Linux simulator in this process on an
// address of its own. What the window shows is checked on screenshots, what
// the program did on the simulator and in the Wine user's files.

#include "instrument/ControllerBlocks.h"
#include "link/DeviceBlocks.h"
#include "resources/Resources.h"
#include "sim/SimulatedController.h"
#include "tests/support/SimHelpers.h"
#include "tests/x11/Desktop.h"
#include "update/BackupStore.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

using namespace solvane;
using namespace solvane::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const QString kTitle = QStringLiteral("Solvane Firmware Update Tool");
// The program's message boxes are captioned with its name.
const QString kBoxTitle = QStringLiteral("Solvane Firmware Update");
const QRgb kKeyColour = qRgb(1, 53, 103);
const QString kWine = QStringLiteral("/usr/lib/wine/wine64");
const QString kWineServer = QStringLiteral("/usr/lib/wine/wineserver64");
const fs::path kWizardExe = fs::path(SOLVANE_WINDOWS_BUILD) / "winwizard" / "fwupdate-wizard.exe";

QImage Bitmap(int id)
{
    return CarriedBitmap(id);
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Wine prefix made fresh for this run of the tests, in a temporary
// folder; its server ended and the folder removed at the end.
class WinePrefix {
public:
    static WinePrefix& Get()
    {
        static WinePrefix prefix;
        return prefix;
    }
    bool Ready() const { return ready_; }
    QString Path() const { return dir_.path(); }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WINEPREFIX", dir_.path());
        env.insert("WINEDEBUG", "-all");
        env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        env.remove("WAYLAND_DISPLAY");
        return env;  // DISPLAY: the tests' own X server (XSession set it)
    }
    // %LOCALAPPDATA%\solvane-fwupdate of the prefix's user, as Linux sees it.
    fs::path BackupFolder() const
    {
        std::error_code ec;
        for (const auto& user : fs::directory_iterator(fs::path(dir_.path().toStdString()) / "drive_c" / "users", ec))
            if (fs::exists(user.path() / "AppData" / "Local"))
                return user.path() / "AppData" / "Local" / "solvane-fwupdate";
        return {};
    }
    void End()
    {
        if (!dir_.isValid())
            return;
        QProcess kill;
        kill.setProcessEnvironment(Environment());
        kill.start(kWineServer, {"-k"});
        kill.waitForFinished(30'000);
        QProcess wait;
        wait.setProcessEnvironment(Environment());
        wait.start(kWineServer, {"-w"});
        wait.waitForFinished(30'000);
    }

private:
    WinePrefix()
    {
        if (!dir_.isValid())
            return;
        QProcess boot;
        boot.setProcessEnvironment(Environment());
        boot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        boot.start(kWine, {"wineboot", "--init"});
        ready_ = boot.waitForFinished(240'000) && boot.exitStatus() == QProcess::NormalExit && boot.exitCode() == 0;
    }
    QTemporaryDir dir_{QDir::tempPath() + "/solvane-winwindow-XXXXXX"};
    bool ready_ = false;
};

class PrefixEnvironment : public ::testing::Environment {
public:
    void TearDown() override { WinePrefix::Get().End(); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrefixEnvironment);

class WindowsWizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kWizardExe)) {
            if (std::getenv("SOLVANE_REQUIRE_WINDOWS_BUILD") != nullptr)
                FAIL() << "no " << kWizardExe << " (cmake --workflow --preset windows)";
            GTEST_SKIP() << "no Windows build: " << kWizardExe << " is missing";
        }
        ASSERT_TRUE(QFile::exists(kWine)) << "wine64 is not installed";
        ASSERT_TRUE(WinePrefix::Get().Ready()) << "no Wine prefix could be made";
        // The mouse out of the way: left over a button, it would light it.
        Desktop::MoveTo(QPoint(0, 0));
        sim::ControllerOptions options;
        options.parameters = {1.5, 30.0, 2.25, 0.75, 0, 12.5, 3.125, 0.5, 0.25, 1, 0, 16777217, 0, 5.5, 0, 3};
        options.bootDelay = 500ms;
        controller_ = StartSim(options);
        ASSERT_NE(controller_, nullptr);
        Start(program_);
        const auto id = Desktop::WaitForWindow(kTitle, 120s);
        if (!id)
            program_.waitForFinished(0);
        ASSERT_TRUE(id.has_value()) << "the wizard's window did not appear; the program "
                                    << (program_.state() == QProcess::NotRunning
                                            ? "ended with " + std::to_string(program_.exitCode())
                                            : std::string("still runs"))
                                    << "; visible windows: "
                                    << Desktop::VisibleWindowTitles().join(" | ").toStdString();
        window_ = *id;
        client_ = Desktop::ClientArea(window_);
        // 406 x 329 dialog units of an 8-point MS Shell Dlg at 96 dpi: 6
        // pixels a character across, 12 or 13 down as the font's face has it.
        ASSERT_NEAR(client_.width(), 609, 3) << "client area " << client_.width() << "x" << client_.height();
        ASSERT_GE(client_.height(), 329 * 12 / 8 - 3) << "client area " << client_.width() << "x" << client_.height();
        ASSERT_LE(client_.height(), 329 * 13 / 8 + 3) << "client area " << client_.width() << "x" << client_.height();
    }

    void TearDown() override
    {
        for (QProcess* p : {&program_, &second_})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
    }

    static void Start(QProcess& process)
    {
        process.setProcessEnvironment(WinePrefix::Get().Environment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(kWine, {QString::fromStdString(kWizardExe.string())});
        ASSERT_TRUE(process.waitForStarted());
    }

    // A rectangle of the template (dialog units) on the screen, scaled by
    // the client area the window really has.
    QRect At(int x, int y, int width, int height) const
    {
        auto px = [&](int dlu) { return static_cast<int>(std::lround(dlu * client_.width() / 406.0)); };
        auto py = [&](int dlu) { return static_cast<int>(std::lround(dlu * client_.height() / 329.0)); };
        return QRect(px(x), py(y), px(x + width) - px(x), py(y + height) - py(y)).translated(client_.topLeft());
    }
    QRect Cancel() const { return At(349, 305, 50, 16); }
    QRect Next() const { return At(285, 305, 50, 16); }
    QRect Back() const { return At(231, 305, 50, 16); }
    QRect Title() const { return At(167, 79, 232, 35); }
    QRect DisplayPicture() const { return At(191, 202, 192, 40); }
    QRect WarningPicture() const { return At(164, 251, 28, 25); }

    bool Shows(int bitmap, QRect area, std::chrono::seconds limit = 30s, std::optional<QRgb> key = kKeyColour)
    {
        const QImage image = Bitmap(bitmap);
        return WaitFor([&] { return FindBitmap(Desktop::Screenshot(), image, area, key).has_value(); }, limit);
    }
    // The window (its client area) saved under screens/windows-<name>.png.
    QString Snap(const QString& name) { return Desktop::Save(Desktop::Screenshot().copy(client_), "windows-" + name); }
    std::string Fail(const QString& name) { return Desktop::Save(Desktop::Screenshot(), "fail-" + name).toStdString(); }

    void TickTheBoxes()
    {
        for (const QRect& box : {At(177, 164, 219, 25), At(177, 193, 222, 25), At(177, 220, 221, 25)})
            Desktop::Click(QPoint(box.left() + 6, box.center().y()));
    }
    // Requirements, the address typed in, Connect (clicked this many
    // times): the update page.
    void ConnectToTheSimulator(int clicks = 1)
    {
        ASSERT_TRUE(Shows(137, Next())) << "Next shows its arrow: " << Fail("start");
        Snap("1-requirements");
        TickTheBoxes();
        Desktop::Click(Next().center());
        ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << "no address page: " << Fail("boxes");
        Desktop::Click(At(225, 144, 127, 12).topLeft() + QPoint(8, 8));
        Desktop::Type(QString::fromStdString(controller_->Address()));
        Snap("2-address");
        Desktop::Click(Next().center(), clicks);
        ASSERT_TRUE(WaitFor([&] { return CommandsOf(*controller_, instrument::kAnnounceHost) == 1; }, 30s))
            << "not connected: " << Fail("connect");
        // The page of the update: the display picture gone, Back lit again.
        ASSERT_TRUE(WaitFor(
            [&] {
                const QImage s = Desktop::Screenshot();
                return !FindBitmap(s, Bitmap(135), DisplayPicture()) && FindBitmap(s, Bitmap(138), Back(), kKeyColour);
            },
            30s))
            << Fail("ready");
        // Once Cancel glows under the mouse, every earlier click has been
        // taken: a second click on Connect must not have pressed Update.
        Desktop::MoveTo(Cancel().center());
        ASSERT_TRUE(Shows(144, Cancel())) << Fail("cancel-glow");
        Desktop::MoveTo(QPoint(0, 0));
        ASSERT_TRUE(Shows(139, Cancel())) << Fail("cancel-plain");
        Snap("3-ready-to-update");
        EXPECT_EQ(CommandsOf(*controller_, instrument::kReleaseHost), 0) << "the update started by itself";
        EXPECT_TRUE(controller_->WriteControlStates().empty()) << "the controller was stopped";
    }
    void ExpectInstalledWithItsSettings()
    {
        const sim::DownloadVerdict download = controller_->LastDownload();
        EXPECT_TRUE(download.complete);
        EXPECT_TRUE(download.accepted) << download.reason;
        EXPECT_EQ(controller_->FirmwareMajor(), 4u);
        EXPECT_EQ(controller_->FirmwareMinor(), 3u);
        const std::vector<std::pair<int, double>> writes = {
            {0, 1.5}, {13, 1.5}, {2, 2.25}, {3, 0.75}, {6, 3.125}, {5, 12.5}, {7, 0.5}, {8, 0.25}, {11, 16777217.0}};
        EXPECT_EQ(ParameterWrites(*controller_), writes);
        // Backup (completed) and journal in the Wine user's %LOCALAPPDATA%.
        const fs::path folder = WinePrefix::Get().BackupFolder();
        ASSERT_FALSE(folder.empty()) << "no user folder in the prefix";
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        int completed = 0, journals = 0;
        const std::string address = controller_->Address();
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".settings") {
                const auto backup = update::BackupStore::Load(entry.path()).backup;
                ASSERT_TRUE(backup.has_value()) << entry.path();
                if (backup->address == platform::IPv4{controller_->AddressBytes()}) {
                    EXPECT_TRUE(backup->completed) << entry.path();
                    ++completed;
                }
            } else if (entry.path().extension() == ".log" &&
                       Read(entry.path()).find("update of the Solvane at " + address) != std::string::npos) {
                ++journals;
            }
        }
        EXPECT_EQ(completed, 1) << "backups of " << address << " in " << folder;
        EXPECT_EQ(journals, 1) << "journals of " << address << " in " << folder;
    }

    // Asked to close in the middle of the download (by ask), the window
    // takes it, finishes the update, shows its end and then ends, with the
    // update's status.
    void CloseDuringTheUpdate(const std::function<void()>& ask)
    {
        ASSERT_NO_FATAL_FAILURE(ConnectToTheSimulator());
        std::this_thread::sleep_for(700ms);
        Desktop::Click(Next().center());
        ASSERT_TRUE(WaitFor([&] { return !controller_->DownloadFrames().empty(); }, 60s)) << Fail("close-update");
        ask();
        // Taken, not acted on yet: the window is there while the download
        // goes on.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(Desktop::WindowVisible(window_)) << "the window went during the update";
        EXPECT_FALSE(controller_->LastDownload().complete) << "the download was over before the close was asked";
        // It ends by itself once the update is done and its page shown.
        ASSERT_TRUE(program_.waitForFinished(240'000)) << "the close was not taken: " << Fail("close-end");
        EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program_.exitCode(), 0) << "the status of an installed update";
        ExpectInstalledWithItsSettings();
    }

    std::unique_ptr<sim::SimulatedController> controller_;
    QProcess program_;
    QProcess second_;
    QString window_;
    QRect client_;
};

TEST_F(WindowsWizard, LooksAsDocumentedAndClosesWhenIdle)
{
    ASSERT_TRUE(Shows(137, Next())) << "Next shows its blue arrow: " << Fail("look");
    const QImage screen = Desktop::Screenshot();
    // Each button its own image: normal Next and Cancel, and Back greyed.
    EXPECT_TRUE(FindBitmap(screen, Bitmap(139), Cancel(), kKeyColour));
    EXPECT_TRUE(FindBitmap(screen, Bitmap(141), Back(), kKeyColour));
    EXPECT_FALSE(FindBitmap(screen, Bitmap(138), Back(), kKeyColour)) << "a disabled Back shows the grey arrow";
    EXPECT_FALSE(FindBitmap(screen, Bitmap(139), Next(), kKeyColour));
    // The picture behind the controls, from the client area's top-left
    // corner, where no control covers it.
    const QImage background = Bitmap(149);
    int compared = 0, same = 0;
    for (const QRect& free : {QRect(0, 0, 240, 400), QRect(250, 0, 350, 100)})
        for (int y = free.top(); y <= free.bottom(); y += 7)
            for (int x = free.left(); x <= free.right(); x += 7) {
                ++compared;
                same += screen.pixel(client_.topLeft() + QPoint(x, y)) == background.pixel(x, y) ? 1 : 0;
            }
    EXPECT_EQ(same, compared);
    // The title in the light colour, in its bold face.
    EXPECT_GT(CountNear(screen, Title(), qRgb(240, 240, 240)), 100) << Fail("look-title");

    // Under the mouse, Next glows; away from it, it does not.
    Desktop::MoveTo(Next().center());
    EXPECT_TRUE(Shows(145, Next())) << "the hovered Next shows its glowing arrow: " << Fail("look-hover");
    Desktop::MoveTo(QPoint(0, 0));
    EXPECT_TRUE(Shows(137, Next())) << Fail("look-unhover");

    // Not busy, Alt+F4 ends the wizard, having done nothing.
    Desktop::Key("alt+F4");
    ASSERT_TRUE(program_.waitForFinished(30'000)) << Fail("look-close");
    EXPECT_EQ(program_.exitCode(), 0);
    EXPECT_EQ(controller_->ConnectionsAccepted(), 0);
}

TEST_F(WindowsWizard, AnUpdateAsAPersonDoesIt)
{
    // A double-click on Connect: the second click falls on the busy window.
    ASSERT_NO_FATAL_FAILURE(ConnectToTheSimulator(2));
    // A click within the double-click time of Connect would count as its
    // second one; a person's click comes later.
    std::this_thread::sleep_for(700ms);
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return !controller_->DownloadFrames().empty(); }, 60s))
        << "no download: " << Fail("update");
    ASSERT_TRUE(Shows(136, WarningPicture(), 20s, std::nullopt)) << "the warning of the update page: " << Fail("warning");
    // The bar moves while the download runs (the window is served).
    ASSERT_TRUE(WaitFor([&] { return controller_->DownloadFrames().size() > 20; }, 60s));
    Snap("4-updating");

    ASSERT_TRUE(WaitFor([&] { return CountNear(Desktop::Screenshot(), Title(), qRgb(0, 210, 0)) > 30; }, 240s))
        << "no green title of the end page: " << Fail("result");
    Snap("5-finished");
    EXPECT_EQ(program_.state(), QProcess::Running);
    ExpectInstalledWithItsSettings();

    // Finish ends the program, as installed.
    Desktop::Click(Next().center());
    ASSERT_TRUE(program_.waitForFinished(30'000)) << Fail("finish");
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
}

TEST_F(WindowsWizard, EscapeDuringTheUpdateFinishesItFirst)
{
    ASSERT_NO_FATAL_FAILURE(CloseDuringTheUpdate([] { Desktop::Key("Escape"); }));
}

TEST_F(WindowsWizard, AltF4DuringTheUpdateFinishesItFirst)
{
    ASSERT_NO_FATAL_FAILURE(CloseDuringTheUpdate([] { Desktop::Key("alt+F4"); }));
}

TEST_F(WindowsWizard, TheCloseBoxDuringTheUpdateFinishesItFirst)
{
    // The close box of the window manager's title bar (openbox: the
    // rightmost button, just above the client area's right end).
    ASSERT_NO_FATAL_FAILURE(CloseDuringTheUpdate([this] {
        Desktop::Click(QPoint(client_.right() - 10, client_.top() - 11));
    }));
}

TEST_F(WindowsWizard, BackOnTheAddressPageGoesToTheRequirements)
{
    ASSERT_TRUE(Shows(137, Next())) << Fail("back-start");
    TickTheBoxes();
    Desktop::Click(Next().center());
    ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << Fail("back-address");
    Desktop::Click(Back().center());
    ASSERT_TRUE(WaitFor([&] { return !FindBitmap(Desktop::Screenshot(), Bitmap(135), DisplayPicture()); }, 20s))
        << Fail("back");
    // Back is grey again, and the boxes are still ticked: Next goes on.
    EXPECT_TRUE(Shows(141, Back())) << Fail("back-grey");
    Desktop::Click(Next().center());
    EXPECT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << Fail("back-again");
    EXPECT_EQ(CommandsOf(*controller_, instrument::kAnnounceHost), 0);
}

TEST_F(WindowsWizard, ASecondStartSaysSoAndEnds)
{
    Start(second_);
    const auto box = Desktop::WaitForWindow(kBoxTitle, 120s);
    ASSERT_TRUE(box.has_value()) << "no box from the second start: " << Fail("second");
    Desktop::Save(Desktop::Screenshot(), "windows-second-start");
    Desktop::Key("Return");
    ASSERT_TRUE(second_.waitForFinished(60'000)) << Fail("second-end");
    EXPECT_EQ(second_.exitCode(), 8) << "nothing started";
    // The first runs on, and takes a click.
    EXPECT_EQ(program_.state(), QProcess::Running);
    EXPECT_TRUE(Desktop::WindowVisible(window_));
    // The box went with the second program; the first window has the
    // keyboard and the mouse again once the window manager has given them
    // back (a click before that only activates it), or a person's click on
    // it has taken them.
    const auto active = [&] { return Desktop::Xdotool({"getactivewindow"}).trimmed() == window_; };
    if (!WaitFor(active, 5s))
        Desktop::Xdotool({"windowactivate", "--sync", window_});
    ASSERT_TRUE(WaitFor(active, 20s)) << "the first window did not become active: " << Fail("second-active");
    TickTheBoxes();
    Desktop::Click(Next().center());
    EXPECT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << Fail("second-first");
}

// Settings an earlier update left unfinished: the window asks, in a Yes/No
// box of its own, before anything else, and writes them back on Yes.
TEST_F(WindowsWizard, SettingsLeftByAnEarlierUpdateAreOfferedAndWrittenBack)
{
    // The backup an update cut short left, in the Wine user's folder.
    const fs::path folder = WinePrefix::Get().BackupFolder();
    ASSERT_FALSE(folder.empty());
    const update::BackupStore store(folder);
    const platform::IPv4 address{controller_->AddressBytes()};
    std::string error;
    const auto files = store.NewUpdate(address, &error);
    ASSERT_TRUE(files.has_value()) << error;
    update::SettingsBackup backup;
    backup.address = address;
    backup.hardwareNumber = 3600;
    backup.firmwareBefore = 4.2f;
    backup.time = update::TimeStamp();
    backup.values = {{0, 2.5}, {2, 1.25}, {4, 3600}, {3, 0.5}, {5, 10.5}, {6, 2.0}, {7, 0.75}, {8, 0.125}, {11, 99}};
    ASSERT_TRUE(update::BackupStore::Save(files->backup, backup, &error)) << error;
    ASSERT_EQ(store.UnfinishedFor(address).size(), 1u);

    ASSERT_TRUE(Shows(137, Next())) << Fail("restore-start");
    TickTheBoxes();
    Desktop::Click(Next().center());
    ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << Fail("restore-address");
    Desktop::Click(At(225, 144, 127, 12).topLeft() + QPoint(8, 8));
    Desktop::Type(QString::fromStdString(controller_->Address()));
    Desktop::Click(Next().center());
    const auto question = Desktop::WaitForWindow(kBoxTitle, 60s);
    ASSERT_TRUE(question.has_value()) << "no question: " << Fail("restore-question");
    Desktop::Save(Desktop::Screenshot(), "windows-restore-question");
    EXPECT_TRUE(ParameterWrites(*controller_).empty()) << "written before the answer";
    Desktop::Key("Return");  // Yes, the box's first button
    // Then the box that says they are back.
    ASSERT_TRUE(WaitFor([&] { return controller_->Parameter(2) == 1.25; }, 60s)) << Fail("restore-written");
    const auto told = Desktop::WaitForWindow(kBoxTitle, 60s);
    ASSERT_TRUE(told.has_value()) << Fail("restore-told");
    Desktop::Key("Return");
    ASSERT_TRUE(WaitFor([&] { return FindBitmap(Desktop::Screenshot(), Bitmap(138), Back(), kKeyColour).has_value(); }, 30s))
        << "the update page did not come: " << Fail("restore-page");
    for (const auto& [number, value] : backup.values)
        EXPECT_DOUBLE_EQ(controller_->Parameter(number), value) << number;
    const auto after = update::BackupStore::Load(files->backup).backup;
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->completed);
    EXPECT_EQ(CommandsOf(*controller_, instrument::kReleaseHost), 0) << "an update started";
    EXPECT_EQ(program_.state(), QProcess::Running);
}

}  // namespace
