// fwupdate-wizard.exe, the Windows window program, used as a person uses it:
// under Wine, in a real window on the tests' own X server, with clicks and
// keys through the server, against the Linux simulator in this process on an
// address of its own. What the window shows is checked on screenshots, what
// the program did on the simulator and in the Wine user's files.

#include "instrument/ControllerBlocks.h"
#include "link/DeviceBlocks.h"
#include "resources/Resources.h"
#include "sim/SimulatedController.h"
#include "dialog/DialogTemplate.h"
#include "dialog/Look.h"
#include "tests/support/SearchScene.h"
#include "tests/support/SimHelpers.h"
#include "tests/support/WinePrefix.h"
#include "tests/support/x11/Desktop.h"
#include "update/BackupStore.h"
#include "update/ExitStatus.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <atomic>
#include <map>
#include <mutex>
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
const fs::path kWizardExe = fs::path(SOLVANE_WINDOWS_BUILD) / "winwizard" / "fwupdate-wizard.exe";
// The tests' helper that says where the wizard's window is on a Wine
// virtual desktop.
const fs::path kPlaceExe = fs::path(SOLVANE_WINDOWS_BUILD) / "tests" / "winwizard" / "window-place.exe";
// And the one that asks the window for what other programs do: its menu, a
// press on its close box (tests/winwizard/WindowMessage.cpp).
const fs::path kMessageExe = fs::path(SOLVANE_WINDOWS_BUILD) / "tests" / "winwizard" / "window-message.exe";
// The virtual desktop's name, and its X window's title.
const QString kDesktopName = QStringLiteral("solvane");
const QString kDesktopTitle = kDesktopName + " - Wine desktop";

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

// The run's Wine prefix (tests/support/WinePrefix.h), on the tests' own X
// display: made when a test first needs it, its server ended and the folder
// removed at the end.
test::WinePrefix& Prefix()
{
    return test::WinePrefix::Shared({.user = {}, .display = true});
}

// The environment of a program of the prefix.
QProcessEnvironment WineEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : Prefix().Environment()) {
        if (value)
            env.insert(QString::fromStdString(name), QString::fromStdString(*value));
        else
            env.remove(QString::fromStdString(name));
    }
    return env;  // DISPLAY: the tests' own X server (XSession set it)
}

class PrefixEnvironment : public ::testing::Environment {
public:
    void TearDown() override { test::WinePrefix::EndShared(); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrefixEnvironment);

// `wine reg` with these arguments, in the prefix.
bool Reg(const QStringList& arguments)
{
    QProcess reg;
    reg.setProcessEnvironment(WineEnvironment());
    reg.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // what it says, if it fails
    reg.setStandardOutputFile(QProcess::nullDevice());
    reg.start(kWine, QStringList{"reg"} + arguments);
    return reg.waitForFinished(60'000) && reg.exitStatus() == QProcess::NormalExit && reg.exitCode() == 0;
}

// The scale Windows draws at for this prefix's user (Wine reads it when a
// program starts).
bool SetDpi(int dpi)
{
    return Reg({"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", QString::number(dpi),
                "/f"});
}

// Every program of the prefix on one virtual desktop of Wine's own (as
// winecfg's "Emulate a virtual desktop" does), or each in an X window again.
bool UseVirtualDesktop(bool on)
{
    if (!on)
        return Reg({"delete", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/f"});
    return Reg({"add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", kDesktopName, "/d", "1000x740", "/f"}) &&
           Reg({"add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", kDesktopName, "/f"});
}

// Where the wizard's window is on the virtual desktop, in desktop pixels,
// as the program itself sees it; whether a menu is shown there.
struct WindowPlace {
    QRect frame, client;
    bool menu = false;
    std::string boxText;  // the message of the box asked for, UTF-8
};
std::optional<WindowPlace> PlaceOnTheDesktop(const QString& box = {})
{
    const QString file = QString::fromStdString((Prefix().Path() / "place.txt").string());
    QFile::remove(file);
    QProcess helper;
    helper.setProcessEnvironment(WineEnvironment());
    QStringList arguments{QString::fromStdString(kPlaceExe.string()), "Z:" + QString(file).replace('/', '\\')};
    if (!box.isEmpty())
        arguments << box;
    helper.start(kWine, arguments);
    if (!helper.waitForFinished(60'000) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return std::nullopt;
    std::istringstream in(Read(file.toStdString()));
    std::string word;
    int l, t, r, b, x, y, w, h, menu;
    if (!(in >> word >> l >> t >> r >> b >> word >> x >> y >> w >> h >> word >> menu))
        return std::nullopt;
    WindowPlace place{QRect(QPoint(l, t), QPoint(r - 1, b - 1)), QRect(x, y, w, h), menu != 0, {}};
    if (!box.isEmpty()) {
        std::string line;
        std::getline(in, line);
        if (!std::getline(in, line) || line.rfind("text ", 0) != 0)
            return std::nullopt;
        place.boxText = line.substr(5);
    }
    return place;
}

// The wizard's window asked, by a program inside Wine, for what (see
// window-message.exe): true once it was asked.
bool AskTheWindow(const QString& what)
{
    QProcess helper;
    helper.setProcessEnvironment(WineEnvironment());
    helper.start(kWine, {QString::fromStdString(kMessageExe.string()), what});
    return helper.waitForFinished(60'000) && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

class WindowsWizard : public ::testing::Test {
protected:
    // Dots per inch the window is started at.
    virtual int Dpi() const { return 96; }
    // On a virtual desktop, where Wine draws the frames and runs Windows'
    // own loops for them, with no window manager on the X server.
    virtual bool VirtualDesktop() const { return false; }
    // The program's arguments.
    virtual QStringList Arguments() const { return {}; }

    void SetUp() override
    {
        if (!fs::exists(kWizardExe)) {
            if (std::getenv("SOLVANE_REQUIRE_WINDOWS_BUILD") != nullptr)
                FAIL() << "no " << kWizardExe << " (cmake --workflow --preset windows)";
            GTEST_SKIP() << "no Windows build: " << kWizardExe << " is missing";
        }
        ASSERT_TRUE(QFile::exists(kWine)) << "wine64 is not installed";
        ASSERT_TRUE(Prefix().Ready()) << "no Wine prefix could be made: " << Prefix().Why();
        // The mouse out of the way: left over a button, it would light it.
        Desktop::MoveTo(QPoint(0, 0));
        sim::ControllerOptions options;
        options.parameters = {1.5, 30.0, 2.25, 0.75, 0, 12.5, 3.125, 0.5, 0.25, 1, 0, 16777217, 0, 5.5, 0, 3};
        options.bootDelay = 500ms;
        controller_ = StartSim(options);
        ASSERT_NE(controller_, nullptr);
        if (Dpi() != 96) {
            scaled_ = true;
            ASSERT_TRUE(SetDpi(Dpi())) << "the prefix's scale could not be set";
        }
        if (VirtualDesktop()) {
            ASSERT_TRUE(fs::exists(kPlaceExe)) << kPlaceExe;
            onDesktop_ = true;
            ASSERT_TRUE(UseVirtualDesktop(true)) << "the prefix's virtual desktop could not be set";
        }
        Start(program_, Arguments());
        const auto id = Desktop::WaitForWindow(VirtualDesktop() ? kDesktopTitle : kTitle, 120s);
        if (!id)
            program_.waitForFinished(0);
        ASSERT_TRUE(id.has_value()) << "the wizard's window did not appear; the program "
                                    << (program_.state() == QProcess::NotRunning
                                            ? "ended with " + std::to_string(program_.exitCode())
                                            : std::string("still runs"))
                                    << "; visible windows: "
                                    << Desktop::VisibleWindowTitles().join(" | ").toStdString();
        window_ = *id;
        if (VirtualDesktop()) {
            desktop_ = Desktop::ClientArea(window_).topLeft();
            std::optional<WindowPlace> place;
            ASSERT_TRUE(WaitFor([&] { return (place = Place()).has_value(); }, 120s))
                << "the wizard's window is not on the virtual desktop: " << Fail("desktop");
            client_ = place->client;
        } else {
            client_ = Desktop::ClientArea(window_);
        }
        // 406 x 329 dialog units of an 8-point MS Shell Dlg at 96 dpi: 6
        // pixels a character across, 12 or 13 down as the font's face has
        // it; scaled with the dots per inch.
        const double scale = Dpi() / 96.0;
        const std::string size = "client area " + std::to_string(client_.width()) + "x" +
                                 std::to_string(client_.height()) + " at " + std::to_string(Dpi()) + " dpi";
        ASSERT_NEAR(client_.width(), 609 * scale, 3 * scale) << size;
        // Down, a dialog unit is an eighth of the font's cell, and the cell
        // grows in whole pixels, not always by the scale exactly.
        ASSERT_GE(client_.height(), 329 * (12 * scale - 2) / 8.0 - 3) << size;
        ASSERT_LE(client_.height(), 329 * (13 * scale + 1) / 8.0 + 3) << size;
    }

    void TearDown() override
    {
        for (QProcess* p : {&program_, &second_})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        // Only what this test changed in the prefix (a skipped one changed
        // nothing, and may have no prefix).
        if (scaled_) {
            EXPECT_TRUE(SetDpi(96)) << "the prefix's scale stays at " << Dpi() << " dpi";
        }
        if (onDesktop_) {
            EXPECT_TRUE(UseVirtualDesktop(false)) << "the prefix stays on its virtual desktop";
        }
    }

    // The wizard's window on the virtual desktop, in screen pixels.
    std::optional<WindowPlace> Place() const
    {
        auto place = PlaceOnTheDesktop();
        if (place) {
            place->frame.translate(desktop_);
            place->client.translate(desktop_);
        }
        return place;
    }
    // Points of the frame Wine draws: the title bar, the window's icon at
    // its left end, the close box at its right end.
    static int CaptionY(const WindowPlace& p) { return (p.frame.top() + p.client.top()) / 2; }
    static QPoint TitleBar(const WindowPlace& p) { return QPoint(p.frame.center().x(), CaptionY(p)); }
    static QPoint WindowIcon(const WindowPlace& p) { return QPoint(p.client.left() + 8, CaptionY(p)); }
    static QPoint CloseBox(const WindowPlace& p) { return QPoint(p.client.right() - 8, CaptionY(p)); }
    bool MenuShown(bool shown, std::chrono::seconds limit)
    {
        return WaitFor([&] { const auto p = Place(); return p && p->menu == shown; }, limit);
    }

    static void Start(QProcess& process, const QStringList& arguments = {})
    {
        process.setProcessEnvironment(WineEnvironment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(kWine, QStringList{QString::fromStdString(kWizardExe.string())} + arguments);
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
    // The share of the progress bar's inside still empty (white, as Wine
    // paints a bar's unfilled part).
    double BarEmpty(const QImage& screen) const
    {
        const QRect inside = At(170, 172, 227, 8);
        return CountNear(screen, inside, qRgb(255, 255, 255)) / static_cast<double>(inside.width() * inside.height());
    }

    bool Shows(int bitmap, QRect area, std::chrono::seconds limit = 30s, std::optional<QRgb> key = kKeyColour)
    {
        const QImage image = Bitmap(bitmap);
        return WaitFor([&] { return FindBitmap(Desktop::Screenshot(), image, area, key).has_value(); }, limit);
    }
    // The page of the update: the display picture gone, Back lit.
    bool ShowsTheUpdatePage(std::chrono::seconds limit)
    {
        return WaitFor(
            [&] {
                const QImage s = Desktop::Screenshot();
                return !FindBitmap(s, Bitmap(135), DisplayPicture()) && FindBitmap(s, Bitmap(138), Back(), kKeyColour);
            },
            limit);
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
        ASSERT_TRUE(ShowsTheUpdatePage(30s)) << Fail("ready");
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
        const fs::path folder = Prefix().BackupFolder();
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
        // It ends by itself once the update is done and its page shown: a
        // window still there well after its end page came has lost the close.
        ASSERT_NO_FATAL_FAILURE(EndsOnceTheUpdateHasEnded("close-end"));
        EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program_.exitCode(), 0) << "the status of an installed update";
        ExpectInstalledWithItsSettings();
    }

    // The update's end page: its title green or amber.
    bool ShowsTheEndPage()
    {
        const QImage screen = Desktop::Screenshot();
        return CountNear(screen, Title(), qRgb(0, 210, 0)) > 30 || CountNear(screen, Title(), qRgb(236, 203, 19)) > 30;
    }
    // The program, asked to close during the update, ends once the update
    // has ended and its end page is shown; it fails as soon as that page
    // has been there a while with the program still running.
    void EndsOnceTheUpdateHasEnded(const QString& name, std::chrono::seconds limit = 240s)
    {
        ASSERT_TRUE(WaitFor(
            [&] {
                program_.waitForFinished(0);
                return program_.state() == QProcess::NotRunning || ShowsTheEndPage();
            },
            limit))
            << "the update did not end: " << Fail(name);
        // (A finished process is waited for no more.)
        if (program_.state() != QProcess::NotRunning) {
            ASSERT_TRUE(program_.waitForFinished(30'000)) << "the update ended, the close was not taken: " << Fail(name);
        }
    }

    // The backup an update cut short leaves, in the Wine user's folder: its
    // file and what it holds.
    std::optional<std::pair<fs::path, update::SettingsBackup>> LeaveAnUnfinishedBackup()
    {
        const fs::path folder = Prefix().BackupFolder();
        if (folder.empty())
            return std::nullopt;
        const update::BackupStore store(folder);
        const platform::IPv4 address{controller_->AddressBytes()};
        std::string error;
        const auto files = store.NewUpdate(address, &error);
        if (!files)
            return std::nullopt;
        update::SettingsBackup backup;
        backup.address = address;
        backup.hardwareNumber = 3600;
        backup.firmwareBefore = 4.2f;
        backup.time = update::TimeStamp();
        backup.values = {{0, 2.5}, {2, 1.25}, {4, 3600}, {3, 0.5}, {5, 10.5}, {6, 2.0}, {7, 0.75}, {8, 0.125}, {11, 99}};
        if (!update::BackupStore::Save(files->backup, backup, &error) || store.UnfinishedFor(address).size() != 1)
            return std::nullopt;
        return std::pair{files->backup, backup};
    }
    // Requirements, the address, Connect: until the restore question is up.
    void ConnectUntilTheQuestion(const QString& name)
    {
        ASSERT_TRUE(Shows(137, Next())) << Fail(name + "-start");
        TickTheBoxes();
        Desktop::Click(Next().center());
        ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << Fail(name + "-address");
        Desktop::Click(At(225, 144, 127, 12).topLeft() + QPoint(8, 8));
        Desktop::Type(QString::fromStdString(controller_->Address()));
        Desktop::Click(Next().center());
        const auto question = Desktop::WaitForWindow(kBoxTitle, 60s);
        ASSERT_TRUE(question.has_value()) << "no question: " << Fail(name + "-question");
        Desktop::Save(Desktop::Screenshot(), "windows-" + name + "-question");
    }

    std::unique_ptr<sim::SimulatedController> controller_;
    QProcess program_;
    QProcess second_;
    bool scaled_ = false;     // the prefix was set to this test's scale
    bool onDesktop_ = false;  // the prefix was set to its virtual desktop
    QString window_;
    QRect client_;
    QPoint desktop_;  // the virtual desktop's top-left corner on the screen
};

// The search on the address page of the Windows window, used as a person
// uses it, the program held to a loopback network of the test's own where
// controllers of several kinds, a web server and a silent address wait.
class WindowsWizardSearch : public WindowsWizard {
protected:
    QStringList Arguments() const override { return {"--network", QString::fromStdString(scene_.net.Text())}; }

    // The text of the wizard's control, as the program has it.
    std::string ControlText(int id)
    {
        const auto place = PlaceOnTheDesktop("#" + QString::number(id));
        return place ? place->boxText : std::string("(not read)");
    }
    bool ControlTextStarts(int id, const std::string& start, std::chrono::seconds limit = 60s)
    {
        return WaitFor([&] { return ControlText(id).rfind(start, 0) == 0; }, limit);
    }
    QRect List() const { return At(168, 246, 231, 54); }
    // The first row's middle: below the list's heading, which Windows draws
    // in its own light colour, the rows lie on the list's dark blue.
    std::optional<QPoint> FirstRow(const QImage& screen) const
    {
        const QRect list = List();
        const QRgb dark = 0xFF000000u | dialog::kListBackgroundRgb;
        bool heading = false;
        for (int y = list.top() + 2; y < list.bottom(); ++y) {
            const QRgb p = screen.pixel(list.left() + 3, y);
            if (qGray(p) > 180)
                heading = true;
            else if (heading && std::abs(qRed(p) - qRed(dark)) < 8 && std::abs(qBlue(p) - qBlue(dark)) < 8)
                return QPoint(list.left() + 40, y + 6);
        }
        return std::nullopt;
    }
    bool ShowsAmberAround(int y)
    {
        return WaitFor([&] { return CountNear(Desktop::Screenshot(), QRect(List().left(), y - 3, List().width(), 6), qRgb(236, 203, 19)) > 200; }, 20s);
    }

    test::SearchScene scene_;
};

TEST_F(WindowsWizardSearch, FillsTheListAndARowChosenFillsTheAddress)
{
    ASSERT_TRUE(Shows(137, Next())) << Fail("search-start");
    TickTheBoxes();
    Desktop::Click(Next().center());
    ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << "no address page: " << Fail("search-address");
    // The Search button, in the wizard's look: Next's arrow before it.
    ASSERT_TRUE(Shows(137, At(356, 142, 43, 16))) << Fail("search-button");
    Desktop::Click(At(356, 142, 43, 16).center());
    ASSERT_TRUE(ControlTextStarts(dialog::IDC_SEARCH_STATUS, "3 Solvane systems found among 254 addresses."))
        << ControlText(dialog::IDC_SEARCH_STATUS) << " " << Fail("search-found");
    Desktop::MoveTo(QPoint(0, 0));
    std::this_thread::sleep_for(300ms);  // the list's last paint
    const QImage found = Desktop::Screenshot();
    Snap("search-found");
    EXPECT_GT(CountNear(found, List(), qRgb(240, 240, 240)), 300) << "no rows' text in the list: " << Fail("search-rows");

    // A click on the first row (the running controller's, by address), then
    // the arrow key down to the one reporting an error: each fills the
    // address; nothing is connected.
    const auto first = FirstRow(found);
    ASSERT_TRUE(first.has_value()) << "no rows below the list's heading: " << Fail("search-first");
    Desktop::Click(*first);
    ASSERT_TRUE(ShowsAmberAround(first->y())) << "the clicked row is not shown chosen: " << Fail("search-click");
    Desktop::Key("Down");
    std::this_thread::sleep_for(300ms);
    Snap("search-chosen");
    for (const auto* c : {scene_.running.get(), scene_.error.get(), scene_.other.get()}) {
        EXPECT_TRUE(c->Commands().empty()) << c->Address() << ": a command before Connect";
        for (const sim::RequestRecord& r : c->Requests())
            EXPECT_TRUE(r.command != ads::kCmdWrite && r.command != ads::kCmdWriteControl) << c->Address();
    }

    // Connect: the chosen one reports an error, and the page says so.
    Desktop::Click(Next().center());
    const auto connectClicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(ControlTextStarts(dialog::IDC_CONNECT_REASON, "The controller reports error code 3.", 30s))
        << ControlText(dialog::IDC_CONNECT_REASON) << " " << Fail("search-reason");
    ASSERT_TRUE(WaitFor([&] { return CountNear(Desktop::Screenshot(), Title(), qRgb(236, 203, 19)) > 30; }, 30s))
        << Fail("search-failed-page");
    Snap("search-connect-failed");
    EXPECT_EQ(CommandsOf(*scene_.running, instrument::kAnnounceHost), 0);

    // Back, the first row again, Connect: the running one.
    std::this_thread::sleep_until(connectClicked + 700ms);
    Desktop::Click(Back().center());
    ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << Fail("search-back");
    Desktop::Click(*first);
    ASSERT_TRUE(ShowsAmberAround(first->y())) << Fail("search-again");
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return CommandsOf(*scene_.running, instrument::kAnnounceHost) == 1; }, 30s))
        << "the chosen row's controller was not connected: " << Fail("search-connect");
    ASSERT_TRUE(ShowsTheUpdatePage(30s)) << Fail("search-ready");
    Snap("search-connected");
    EXPECT_EQ(CommandsOf(*scene_.error, instrument::kAnnounceHost), 0);
    EXPECT_EQ(CommandsOf(*scene_.other, instrument::kAnnounceHost), 0);
}

TEST_F(WindowsWizard, LooksAsDocumentedAndClosesWhenIdle)
{
    ASSERT_TRUE(Shows(137, Next())) << "Next shows its blue arrow: " << Fail("look");
    // Each button its own image: normal Next and Cancel, and Back greyed;
    // the picture taken once every button is drawn (they are drawn one by
    // one, and a loaded machine shows the page part way).
    QImage screen;
    EXPECT_TRUE(WaitFor(
        [&] {
            screen = Desktop::Screenshot();
            return FindBitmap(screen, Bitmap(139), Cancel(), kKeyColour) &&
                   FindBitmap(screen, Bitmap(141), Back(), kKeyColour);
        },
        30s))
        << "Cancel plain and Back grey: " << Fail("look-buttons");
    EXPECT_FALSE(FindBitmap(screen, Bitmap(138), Back(), kKeyColour)) << "a disabled Back shows the grey arrow";
    EXPECT_FALSE(FindBitmap(screen, Bitmap(139), Next(), kKeyColour));
    // The picture behind the controls, from the client area's top-left
    // corner, where no control covers it.
    const QImage background = Bitmap(149);
    const auto [compared, same] =
        ComparePicture(screen, client_.topLeft(), background, {QRect(0, 0, 240, 400), QRect(250, 0, 350, 100)});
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
    // The bar stands where the update is: part way during the download.
    const double during = BarEmpty(Desktop::Screenshot());
    EXPECT_GT(during, 0.05) << Fail("bar-during");
    EXPECT_LT(during, 0.95) << Fail("bar-during");

    ASSERT_TRUE(WaitFor([&] { return CountNear(Desktop::Screenshot(), Title(), qRgb(0, 210, 0)) > 30; }, 240s))
        << "no green title of the end page: " << Fail("result");
    // The title turns green a moment before the rest of the page follows.
    ASSERT_TRUE(WaitFor([&] { return !FindBitmap(Desktop::Screenshot(), Bitmap(136), WarningPicture()); }, 30s))
        << "the update page's warning stays on the end page: " << Fail("result-page");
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

// A press on the close box as Windows' frame sends it (the frame is the
// window manager's here): the window's own handling of its close box, which
// takes it as a close request at once.
TEST_F(WindowsWizard, APressOnTheFramesCloseBoxDuringTheUpdateFinishesItFirst)
{
    ASSERT_TRUE(fs::exists(kMessageExe)) << kMessageExe;
    ASSERT_NO_FATAL_FAILURE(CloseDuringTheUpdate([] { ASSERT_TRUE(AskTheWindow("closebox")); }));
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
    const auto left = LeaveAnUnfinishedBackup();
    ASSERT_TRUE(left.has_value());
    ASSERT_NO_FATAL_FAILURE(ConnectUntilTheQuestion("restore"));
    EXPECT_TRUE(ParameterWrites(*controller_).empty()) << "written before the answer";
    Desktop::Key("alt+y");  // Yes (No is the default)
    // Then the box that says they are back.
    ASSERT_TRUE(WaitFor([&] { return controller_->Parameter(2) == 1.25; }, 60s)) << Fail("restore-written");
    const auto told = Desktop::WaitForWindow(kBoxTitle, 60s);
    ASSERT_TRUE(told.has_value()) << Fail("restore-told");
    Desktop::Key("Return");
    ASSERT_TRUE(WaitFor([&] { return FindBitmap(Desktop::Screenshot(), Bitmap(138), Back(), kKeyColour).has_value(); }, 30s))
        << "the update page did not come: " << Fail("restore-page");
    for (const auto& [number, value] : left->second.values)
        EXPECT_DOUBLE_EQ(controller_->Parameter(number), value) << number;
    const auto after = update::BackupStore::Load(left->first).backup;
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->completed);
    EXPECT_EQ(CommandsOf(*controller_, instrument::kReleaseHost), 0) << "an update started";
    EXPECT_EQ(program_.state(), QProcess::Running);
}

// Return, the question's default, is No: nothing is written, the backup
// stays open for later, and the page says what the instrument runs.
TEST_F(WindowsWizard, NoToTheQuestionLeavesTheInstrumentAndItsBackupAsTheyAre)
{
    const auto left = LeaveAnUnfinishedBackup();
    ASSERT_TRUE(left.has_value());
    ASSERT_NO_FATAL_FAILURE(ConnectUntilTheQuestion("restore-no"));
    Desktop::Key("Return");
    ASSERT_TRUE(WaitFor([&] { return FindBitmap(Desktop::Screenshot(), Bitmap(138), Back(), kKeyColour).has_value(); }, 30s))
        << "the page after the question did not come: " << Fail("restore-no-page");
    EXPECT_FALSE(Desktop::WaitForWindow(kBoxTitle, 1s).has_value()) << "a box after No";
    EXPECT_TRUE(ParameterWrites(*controller_).empty()) << "written after No";
    const auto after = update::BackupStore::Load(left->first).backup;
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->completed) << "No closed the backup";
    EXPECT_EQ(CommandsOf(*controller_, instrument::kReleaseHost), 0) << "an update started";
    // Positive control: the window still takes input; Escape ends it idle.
    Desktop::Key("Escape");
    ASSERT_TRUE(program_.waitForFinished(30'000)) << Fail("restore-no-end");
    EXPECT_EQ(program_.exitCode(), 0);
    EXPECT_TRUE(controller_->WriteControlStates().empty()) << "the controller was stopped";
}

// The controller answers a restore write without taking it: the end page
// says so, then a box names the backup that holds the settings (the page
// has no room for the path); Back then leads to the address page.
TEST_F(WindowsWizard, SettingsNotTakenBackNameTheirBackupAndBackLeadsToTheAddress)
{
    controller_->ChangeFaults([](sim::Faults& f) { f.ignoredParameterWrite = 2; });
    ASSERT_NO_FATAL_FAILURE(ConnectToTheSimulator());
    std::this_thread::sleep_for(700ms);
    Desktop::Click(Next().center());
    const auto box = Desktop::WaitForWindow(kBoxTitle, 240s);
    ASSERT_TRUE(box.has_value()) << "no box naming the backup: " << Fail("saved-box");
    // The end page is shown first, with its amber title, behind the box.
    const QImage withBox = Desktop::Screenshot();
    EXPECT_GT(CountNear(withBox, Title(), qRgb(236, 203, 19)), 30) << Fail("saved-amber");
    Desktop::Save(withBox, "windows-6-settings-saved-in");
    const fs::path folder = Prefix().BackupFolder();
    int open = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".settings") {
            const auto backup = update::BackupStore::Load(entry.path()).backup;
            ASSERT_TRUE(backup.has_value()) << entry.path();
            open += backup->address == platform::IPv4{controller_->AddressBytes()} && !backup->completed ? 1 : 0;
        }
    EXPECT_EQ(open, 1) << "the backup the box names is not open in " << folder;
    Desktop::Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !Desktop::WindowVisible(*box); }, 30s)) << Fail("saved-box-gone");
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);

    // Back, lit on a failed update's page, leads to the address page.
    ASSERT_TRUE(Shows(138, Back())) << Fail("saved-back-lit");
    Desktop::Click(Back().center());
    ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << "no address page: " << Fail("saved-back");
    EXPECT_EQ(program_.state(), QProcess::Running);
}

// Settings that cannot be saved (a file where the user's backup folder
// would be): the update does not start, nothing on the instrument changes,
// and Finish ends the window with the status of an update not started, not
// the 0 it ends with otherwise.
TEST_F(WindowsWizard, AnUpdateThatCouldNotStartEndsWithItsStatusAtFinish)
{
    const fs::path folder = Prefix().BackupFolder();
    ASSERT_FALSE(folder.empty()) << "no user folder in the prefix";
    // The folder an earlier test of this prefix made goes aside meanwhile.
    const fs::path aside = folder.string() + ".aside";
    std::error_code ec;
    fs::rename(folder, aside, ec);
    { std::ofstream(folder) << "not a folder"; }
    struct Unblock {
        fs::path file, aside;
        ~Unblock()
        {
            std::error_code ec;
            fs::remove(file, ec);
            fs::rename(aside, file, ec);
        }
    } unblock{folder, aside};
    ASSERT_TRUE(fs::is_regular_file(folder));
    // The connect says that no saved settings are looked at in such a place;
    // once that is read, the update page comes.
    ASSERT_NO_FATAL_FAILURE(ConnectUntilTheQuestion("not-started"));
    const auto box = PlaceOnTheDesktop(kBoxTitle);
    ASSERT_TRUE(box.has_value()) << Fail("not-started-box");
    EXPECT_NE(box->boxText.find("is not a folder"), std::string::npos) << box->boxText;
    Desktop::Key("Return");
    ASSERT_TRUE(ShowsTheUpdatePage(30s)) << Fail("not-started-ready");
    std::this_thread::sleep_for(700ms);
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return CountNear(Desktop::Screenshot(), Title(), qRgb(236, 203, 19)) > 30; }, 60s))
        << "no amber title of the end page: " << Fail("not-started");
    EXPECT_TRUE(controller_->WriteControlStates().empty()) << "the controller was stopped";
    EXPECT_TRUE(controller_->DownloadFrames().empty());
    // The page whole (its title comes first), then Finish, a person's click
    // later than the double-click time after Update's on the same button:
    // the program ends with the status of an update not started.
    ASSERT_TRUE(WaitFor([&] { return !FindBitmap(Desktop::Screenshot(), Bitmap(136), WarningPicture()); }, 30s))
        << "the update page's warning stays on the end page: " << Fail("not-started-page");
    std::this_thread::sleep_for(700ms);
    Desktop::Click(Next().center());
    ASSERT_TRUE(program_.waitForFinished(30'000)) << Fail("not-started-end");
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), update::kExitNotStarted);
}

// Return held down on the address page presses Connect, and the server
// goes on repeating it onto the page that comes then. The repeats must not
// act there: neither Update (which would stop the instrument) nor Cancel.
TEST_F(WindowsWizard, ReturnHeldOnConnectDoesNotActOnTheNextPage)
{
    ASSERT_TRUE(Desktop::AutoRepeatOn()) << "the X server does not repeat held keys";
    ASSERT_TRUE(Shows(137, Next())) << Fail("held-start");
    TickTheBoxes();
    Desktop::Click(Next().center());
    ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << Fail("held-address");
    const QPoint field = At(225, 144, 127, 12).topLeft() + QPoint(8, 8);
    const QString address = QString::fromStdString(controller_->Address());

    // Positive control: held in the address field, Backspace repeats until
    // every digit is gone (a single one would take one), so Connect says
    // the field is empty.
    Desktop::Click(field);
    Desktop::Type(address);
    Desktop::HoldKey("BackSpace", 2500ms);
    Desktop::Click(Next().center());
    const auto box = Desktop::WaitForWindow(kBoxTitle, 30s);
    ASSERT_TRUE(box.has_value()) << "held Backspace did not repeat in the window: " << Fail("held-control");
    Desktop::Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !Desktop::WindowVisible(*box); }, 30s));
    ASSERT_TRUE(WaitFor([&] { return Desktop::Xdotool({"getactivewindow"}).trimmed() == window_; }, 20s))
        << "the window did not get the keyboard back after the box";
    ASSERT_EQ(controller_->ConnectionsAccepted(), 0);

    // Return held: it connects, then goes on repeating for a second and a
    // half beyond the busy time.
    Desktop::Click(field);
    Desktop::Type(address);
    Desktop::KeyDown("Return");
    const bool connected = WaitFor([&] { return CommandsOf(*controller_, instrument::kAnnounceHost) == 1; }, 30s);
    if (connected) {
        const bool ready = WaitFor(
            [&] { return FindBitmap(Desktop::Screenshot(), Bitmap(138), Back(), kKeyColour).has_value(); }, 30s);
        if (ready)
            std::this_thread::sleep_for(1500ms);  // still held: the repeats are the input
    }
    Desktop::KeyUp("Return");
    ASSERT_TRUE(connected) << "Return did not connect: " << Fail("held-connect");
    // Once Cancel glows under the mouse, every key event before has been
    // taken (an update a repeat started leaves Cancel dark: it says so below).
    Desktop::MoveTo(Cancel().center());
    ASSERT_TRUE(WaitFor(
        [&] {
            return program_.state() == QProcess::NotRunning || !controller_->WriteControlStates().empty() ||
                   FindBitmap(Desktop::Screenshot(), Bitmap(144), Cancel(), kKeyColour).has_value();
        },
        30s))
        << Fail("held-glow");
    const QImage screen = Desktop::Screenshot();
    ASSERT_EQ(program_.state(), QProcess::Running) << "a repeat ended the program";
    EXPECT_TRUE(controller_->WriteControlStates().empty()) << "a repeat started the update";
    EXPECT_EQ(CommandsOf(*controller_, instrument::kReleaseHost), 0) << "a repeat left the page";
    // The ready page: the address page's picture gone, the update page's
    // warning not come.
    EXPECT_FALSE(FindBitmap(screen, Bitmap(135), DisplayPicture()));
    EXPECT_FALSE(FindBitmap(screen, Bitmap(136), WarningPicture()));

    // A fresh key acts: Escape on the idle page ends the wizard.
    Desktop::Key("Escape");
    ASSERT_TRUE(program_.waitForFinished(30'000)) << Fail("held-escape");
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
}

// Two single clicks on Connect, further apart than the double-click time
// (the second is no double-click the window would ignore), during a connect
// the controller makes slow: the second falls on the busy window and must
// not press Update on the page that comes.
TEST_F(WindowsWizard, ASecondClickOnConnectWhileItConnectsPressesNothing)
{
    ASSERT_TRUE(Shows(137, Next())) << Fail("twice-start");
    TickTheBoxes();
    Desktop::Click(Next().center());
    ASSERT_TRUE(Shows(135, DisplayPicture(), 30s, std::nullopt)) << Fail("twice-address");
    Desktop::Click(At(225, 144, 127, 12).topLeft() + QPoint(8, 8));
    Desktop::Type(QString::fromStdString(controller_->Address()));
    // The connect's command answered late: it takes seconds.
    controller_->ChangeFaults([](sim::Faults& f) { f.answerDelay = 1200ms; });
    Desktop::Click(Next().center());
    std::this_thread::sleep_for(800ms);
    Desktop::Click(Next().center());
    // Still connecting after the second click: the address page is up.
    ASSERT_TRUE(FindBitmap(Desktop::Screenshot(), Bitmap(135), DisplayPicture()).has_value())
        << "the connect was over before the second click: " << Fail("twice-connecting");
    ASSERT_TRUE(ShowsTheUpdatePage(60s)) << "the update page did not come: " << Fail("twice-ready");
    controller_->ChangeFaults([](sim::Faults& f) { f.answerDelay = 0ms; });
    // Back, clicked after them, is taken after them: once it has led to
    // the first page (Back grey again), the second click has been taken,
    // and it was no Update (Back is not taken during an update).
    Desktop::Click(Back().center());
    ASSERT_TRUE(Shows(141, Back())) << "Back did not lead to the first page: " << Fail("twice-back");
    EXPECT_EQ(CommandsOf(*controller_, instrument::kAnnounceHost), 1);
    EXPECT_TRUE(controller_->WriteControlStates().empty()) << "the second click started the update";
}

// The user's folder for application data outside ASCII (a name in Latin
// and in Greek letters): the box that names the backup of settings not
// taken back names it whole, as Windows draws it; Finish then ends the
// window with the status of settings not restored.
class WindowsWizardWithAFolderOutsideAscii : public WindowsWizard {
protected:
    static inline const QString kFolder = QStringLiteral("Daten-J\u00fcrgen-\u03a9mega");
    void SetUp() override
    {
        if (fs::exists(kWizardExe) && Prefix().Ready()) {
            // Wine reads the arguments as UTF-8 only in a UTF-8 locale.
            QProcess reg;
            QProcessEnvironment env = WineEnvironment();
            env.insert("LC_ALL", "C.UTF-8");
            reg.setProcessEnvironment(env);
            reg.start(kWine, {"reg", "add", "HKCU\\Volatile Environment", "/v", "LOCALAPPDATA", "/d",
                              "C:\\users\\Public\\" + kFolder, "/f"});
            ASSERT_TRUE(reg.waitForFinished(60'000) && reg.exitCode() == 0) << "LOCALAPPDATA could not be set";
        }
        WindowsWizard::SetUp();
    }
    void TearDown() override
    {
        WindowsWizard::TearDown();
        EXPECT_TRUE(Reg({"delete", "HKCU\\Volatile Environment", "/v", "LOCALAPPDATA", "/f"}));
    }
    fs::path Folder() const
    {
        return Prefix().Path() / "drive_c" / "users" / "Public" /
               fs::path(kFolder.toStdU16String()) / "solvane-fwupdate";
    }
};

TEST_F(WindowsWizardWithAFolderOutsideAscii, TheBoxNamesTheBackupWholeAndFinishEndsWithItsStatus)
{
    controller_->ChangeFaults([](sim::Faults& f) { f.ignoredParameterWrite = 2; });
    ASSERT_NO_FATAL_FAILURE(ConnectToTheSimulator());
    std::this_thread::sleep_for(700ms);
    Desktop::Click(Next().center());
    const auto box = Desktop::WaitForWindow(kBoxTitle, 240s);
    ASSERT_TRUE(box.has_value()) << "no box naming the backup: " << Fail("ascii-box");
    Desktop::Save(Desktop::Screenshot(), "windows-7-backup-outside-ascii");
    // The one open backup of this instrument, in the folder outside ASCII.
    std::vector<fs::path> open;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Folder(), ec))
        if (entry.path().extension() == ".settings") {
            const auto backup = update::BackupStore::Load(entry.path()).backup;
            if (backup && backup->address == platform::IPv4{controller_->AddressBytes()} && !backup->completed)
                open.push_back(entry.path());
        }
    ASSERT_EQ(open.size(), 1u) << "open backups in " << Folder() << ": " << ec.message();
    // What the box says, read from the box itself.
    const auto read = PlaceOnTheDesktop(kBoxTitle);
    ASSERT_TRUE(read.has_value()) << "the box's text could not be read";
    const std::string windowsPath =
        (QString("C:\\users\\Public\\") + kFolder + "\\solvane-fwupdate\\").toStdString() + open[0].filename().string();
    EXPECT_NE(read->boxText.find(windowsPath), std::string::npos) << "the box says: " << read->boxText;
    EXPECT_NE(read->boxText.find("offers to write them back"), std::string::npos) << read->boxText;

    Desktop::Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !Desktop::WindowVisible(*box); }, 30s)) << Fail("ascii-box-gone");
    // Finish, lit on the end page, ends the window with the status the
    // command line gives settings not restored.
    ASSERT_TRUE(Shows(137, Next())) << Fail("ascii-finish-lit");
    Desktop::Click(Next().center());
    ASSERT_TRUE(program_.waitForFinished(30'000)) << Fail("ascii-finish");
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 7) << "settings not restored";
}

// `wineboot --end-session`: with a display, Wine asks every window whether
// the session may end, as Windows does at a log-off or a shut-down. Its
// exit status (-1: it did not end).
int EndTheSession()
{
    QProcess end;
    end.setProcessEnvironment(WineEnvironment());
    end.setProcessChannelMode(QProcess::ForwardedChannels);
    end.start(kWine, {"wineboot", "--end-session"});
    if (!end.waitForFinished(120'000) || end.exitStatus() != QProcess::NormalExit)
        return -1;
    return end.exitCode();
}

// Outside an update the window lets the session end, and goes with it.
TEST_F(WindowsWizard, TheSessionMayEndOutsideAnUpdate)
{
    ASSERT_TRUE(Shows(137, Next())) << Fail("session-idle");
    EXPECT_EQ(EndTheSession(), 0) << "the end of the session was refused";
    ASSERT_TRUE(program_.waitForFinished(60'000)) << "the window stayed after the session ended: " << Fail("session-idle-end");
    EXPECT_EQ(controller_->ConnectionsAccepted(), 0);
}

// During the update the end of the session is refused; the update goes on
// and ends with every setting back, and then the window ends, as asked.
TEST_F(WindowsWizard, TheSessionEndAskedDuringTheUpdateWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(ConnectToTheSimulator());
    std::this_thread::sleep_for(700ms);
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return !controller_->DownloadFrames().empty(); }, 60s)) << Fail("session-update");
    const int ended = EndTheSession();
    EXPECT_NE(ended, 0) << "the end of the session was let through during the update";
    EXPECT_NE(ended, -1) << "wineboot did not end";
    EXPECT_EQ(program_.state(), QProcess::Running) << "the window ended with the session during the update";
    EXPECT_TRUE(Desktop::WindowVisible(window_));
    EXPECT_FALSE(controller_->LastDownload().complete) << "the download was over before the session end was asked";
    ASSERT_NO_FATAL_FAILURE(EndsOnceTheUpdateHasEnded("session-end"));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0) << "the status of an installed update";
    ExpectInstalledWithItsSettings();
}

// When each download frame came, as the test thread sees it (every 10 ms).
class FrameTimes {
public:
    explicit FrameTimes(const sim::SimulatedController& controller)
        : thread_([this, &controller] {
              std::size_t seen = 0;
              while (!stop_) {
                  const std::size_t now = controller.DownloadFrames().size();
                  if (now != seen) {
                      std::lock_guard lock(mutex_);
                      times_.push_back(std::chrono::steady_clock::now());
                      seen = now;
                  }
                  std::this_thread::sleep_for(10ms);
              }
          })
    {
    }
    ~FrameTimes()
    {
        stop_ = true;
        thread_.join();
    }
    // The longest time between two frames seen so far.
    std::chrono::milliseconds LongestGap() const
    {
        std::lock_guard lock(mutex_);
        std::chrono::milliseconds longest{0};
        for (std::size_t i = 1; i < times_.size(); ++i)
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(times_[i] - times_[i - 1]));
        return longest;
    }
    std::size_t Arrivals() const
    {
        std::lock_guard lock(mutex_);
        return times_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// On a Wine virtual desktop Wine draws the window's frame and runs Windows'
// own loops for it (moving by the title bar, the window menu, a held close
// box), as Windows does; no window manager takes a key first.
class WindowsWizardOnAVirtualDesktop : public WindowsWizard {
protected:
    bool VirtualDesktop() const override { return true; }
};

// The right button held on the title bar and the window moved by its title
// bar during the download, and its menu asked for during the write-back, by
// a click on its icon and by Alt+Space, each left for longer than an
// exchange's time-out: the update goes on all the while and ends installed,
// every kept value written back once.
TEST_F(WindowsWizardOnAVirtualDesktop, MovingTheWindowOrAskingForItsMenuDoesNotHoldTheUpdate)
{
    // Each write answered 3 s late: the write-back takes half a minute.
    controller_->ChangeFaults([](sim::Faults& f) { f.writeAnswerDelay = 3s; });
    ASSERT_NO_FATAL_FAILURE(ConnectToTheSimulator());
    const auto idle = Place();
    ASSERT_TRUE(idle.has_value());
    Desktop::Save(Desktop::Screenshot().copy(idle->frame.adjusted(-4, -4, 4, 4)), "windows-desktop-1-frame");
    // Positive controls, not busy: the same click on the icon and Alt+Space
    // bring the window's menu, Escape takes it away.
    Desktop::Click(WindowIcon(*idle));
    ASSERT_TRUE(MenuShown(true, 20s)) << "a click on the icon brought no menu: " << Fail("desktop-icon-idle");
    Desktop::Save(Desktop::Screenshot(), "windows-desktop-2-menu-when-idle");
    Desktop::Key("Escape");
    ASSERT_TRUE(MenuShown(false, 20s)) << Fail("desktop-icon-idle-escape");
    Desktop::Key("alt+space");
    ASSERT_TRUE(MenuShown(true, 20s)) << "Alt+Space brought no menu: " << Fail("desktop-altspace-idle");
    Desktop::Key("Escape");
    ASSERT_TRUE(MenuShown(false, 20s)) << Fail("desktop-altspace-idle-escape");
    ASSERT_EQ(program_.state(), QProcess::Running);

    std::this_thread::sleep_for(700ms);
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return !controller_->DownloadFrames().empty(); }, 60s)) << Fail("desktop-update");
    {
        // The right button held on the title bar for 3 s, from the first
        // frame (the same place the drag below shows to be the title bar):
        // the frames keep coming (one a second then).
        FrameTimes frames(*controller_);
        Desktop::MoveTo(TitleBar(*idle));
        Desktop::Xdotool({"mousedown", "3"});
        std::this_thread::sleep_for(3s);
        Desktop::Xdotool({"mouseup", "3"});
        EXPECT_GE(frames.Arrivals(), 2u) << "the download stood still while the right button was held";
        EXPECT_LT(frames.LongestGap(), 2500ms) << "the download stood still while the right button was held";
    }
    {
        // The title bar held down and dragged for 6 s, from there:
        // the frames keep coming, no gap longer than the download's own
        // pauses (1 s at most) and a margin.
        FrameTimes frames(*controller_);
        const QPoint grab = TitleBar(*idle);
        Desktop::MoveTo(grab);
        Desktop::Xdotool({"mousedown", "1"});
        for (int step = 1; step <= 60; ++step) {
            std::this_thread::sleep_for(100ms);
            Desktop::MoveTo(grab + QPoint(step * 2, step));
        }
        Desktop::Xdotool({"mouseup", "1"});
        const auto moved = Place();
        ASSERT_TRUE(moved.has_value());
        Desktop::Save(Desktop::Screenshot(), "windows-desktop-3-moved-while-updating");
        // Positive control: the press was on the title bar, and the window
        // followed the mouse.
        EXPECT_NEAR(moved->frame.left() - idle->frame.left(), 120, 3) << Fail("desktop-moved");
        EXPECT_NEAR(moved->frame.top() - idle->frame.top(), 60, 3);
        EXPECT_GT(frames.Arrivals(), 4u) << "the download stood still while the title bar was held";
        EXPECT_LT(frames.LongestGap(), 2500ms) << "the download stood still while the title bar was held";
    }

    // The write-back: the window's menu asked for, by its icon, then by
    // Alt+Space, each left 11 s before Escape.
    ASSERT_TRUE(WaitFor([&] { return !ParameterWrites(*controller_).empty(); }, 120s)) << Fail("desktop-writeback");
    const auto place = Place();
    ASSERT_TRUE(place.has_value());
    for (const char* how : {"icon", "alt+space"}) {
        SCOPED_TRACE(how);
        const std::size_t before = ParameterWrites(*controller_).size();
        if (std::strcmp(how, "icon") == 0)
            Desktop::Click(WindowIcon(*place));
        else
            Desktop::Key("alt+space");
        std::this_thread::sleep_for(11s);
        const auto now = Place();
        ASSERT_TRUE(now.has_value());
        EXPECT_FALSE(now->menu) << "the menu came while busy: " << Fail(QString("desktop-menu-") + how);
        EXPECT_GE(ParameterWrites(*controller_).size(), std::min<std::size_t>(before + 2, 9))
            << "the write-back stood still: " << Fail(QString("desktop-held-") + how);
        // Escape asks to close, as at any time of the update: the window
        // ends by itself once the update has ended and its end is shown (the
        // positive control that the keys reached it).
        Desktop::Key("Escape");
    }
    ASSERT_NO_FATAL_FAILURE(EndsOnceTheUpdateHasEnded("desktop-end", 120s));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0) << "the status of an installed update";
    ExpectInstalledWithItsSettings();
}

// The window menu as other programs ask for it (the task bar sends these):
// by its key, by the mouse at the icon, a context menu and the task bar's
// window menu at the title bar. Each brings the menu when the window is
// idle; posted to it during the download, none does, and the frames keep
// coming.
TEST_F(WindowsWizardOnAVirtualDesktop, TheWindowMenuOtherProgramsAskForWhileBusyIsRefused)
{
    ASSERT_TRUE(fs::exists(kMessageExe)) << kMessageExe;
    const QString asks[] = {"keymenu", "mousemenu", "contextmenu", "popupmenu"};
    ASSERT_NO_FATAL_FAILURE(ConnectToTheSimulator());
    for (const QString& ask : asks) {
        SCOPED_TRACE(ask.toStdString());
        ASSERT_TRUE(AskTheWindow(ask));
        ASSERT_TRUE(MenuShown(true, 20s)) << "no menu when idle: " << Fail("desktop-ask-idle-" + ask);
        Desktop::Key("Escape");
        ASSERT_TRUE(MenuShown(false, 20s)) << Fail("desktop-ask-idle-escape-" + ask);
    }
    ASSERT_EQ(program_.state(), QProcess::Running);

    std::this_thread::sleep_for(700ms);
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return !controller_->DownloadFrames().empty(); }, 60s)) << Fail("desktop-ask-update");
    {
        FrameTimes frames(*controller_);
        for (const QString& ask : asks) {
            SCOPED_TRACE(ask.toStdString());
            EXPECT_TRUE(AskTheWindow(ask));
            std::this_thread::sleep_for(800ms);
            const auto place = Place();
            ASSERT_TRUE(place.has_value());
            EXPECT_FALSE(place->menu) << "the menu came while busy: " << Fail("desktop-ask-busy-" + ask);
        }
        EXPECT_GE(frames.Arrivals(), 3u) << "the download stood still while the menu was asked for";
        EXPECT_LT(frames.LongestGap(), 2500ms) << "the download stood still while the menu was asked for";
    }
    ASSERT_TRUE(WaitFor([&] { return ShowsTheEndPage(); }, 240s)) << Fail("desktop-ask-end");
    ExpectInstalledWithItsSettings();
}

// The close box held down for 3 s during the download: the frames keep
// coming; the close is taken once the update has ended.
TEST_F(WindowsWizardOnAVirtualDesktop, TheCloseBoxHeldDuringTheUpdateFinishesItFirst)
{
    ASSERT_NO_FATAL_FAILURE(CloseDuringTheUpdate([this] {
        const auto place = Place();
        ASSERT_TRUE(place.has_value());
        FrameTimes frames(*controller_);
        Desktop::MoveTo(CloseBox(*place));
        Desktop::Xdotool({"mousedown", "1"});
        std::this_thread::sleep_for(3s);
        Desktop::Save(Desktop::Screenshot(), "windows-desktop-4-close-box-held");
        Desktop::Xdotool({"mouseup", "1"});
        EXPECT_GE(frames.Arrivals(), 2u) << "the download stood still while the close box was held";
        EXPECT_LT(frames.LongestGap(), 2500ms);
    }));
}

// Alt+F4 with no window manager to take it: the window's own.
TEST_F(WindowsWizardOnAVirtualDesktop, AltF4DuringTheUpdateFinishesItFirst)
{
    ASSERT_NO_FATAL_FAILURE(CloseDuringTheUpdate([] { Desktop::Key("alt+F4"); }));
}

// The commonest colour of a picture's pixels, leaving out its key colour,
// and how many pixels have it.
std::pair<QRgb, int> MainColour(const QImage& picture)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (const QRgb p = picture.pixel(x, y) | 0xFF000000; p != (kKeyColour | 0xFF000000))
                ++counts[p];
    std::pair<QRgb, int> best{0, 0};
    for (const auto& [c, n] : counts)
        if (n > best.second)
            best = {c, n};
    return best;
}

// How many rows of area hold light text (every channel above 190): the
// height of what the text's letters cover.
int InkHeight(const QImage& image, QRect area)
{
    area &= image.rect();
    int first = -1, last = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 190 && qGreen(p) > 190 && qBlue(p) > 190) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

// At 150 % and 200 % (144 and 192 dots per inch) the dialog is laid out in
// dialog units of the larger font, and the pictures and fonts of our own are
// scaled with it: the same pages, larger, and still working.
class WindowsWizardScaled : public WindowsWizard, public ::testing::WithParamInterface<int> {
protected:
    int Dpi() const override { return GetParam(); }
};

TEST_P(WindowsWizardScaled, DrawsTheSamePagesLarger)
{
    const double scale = Dpi() / 96.0;
    const QString name = QString("scaled-%1").arg(Dpi() * 100 / 96);
    // The title's light text, its area growing with the square of the scale.
    ASSERT_TRUE(WaitFor([&] { return CountNear(Desktop::Screenshot(), Title(), qRgb(240, 240, 240)) > 100 * scale * scale; },
                        30s))
        << Fail(name + "-title");
    Snap(name + "-1-requirements");
    const QImage first = Desktop::Screenshot();
    // The buttons' pictures at the scale's size, not at their own: Next's
    // arrow (keyed, drawn whole pixels) covers the square of the scale
    // times as many pixels of its main colour as the picture holds.
    const auto [colour, inPicture] = MainColour(Bitmap(137));
    EXPECT_NEAR(CountNear(first, Next(), colour), inPicture * scale * scale, inPicture * scale * scale * 0.15)
        << "Next's arrow not at the scale: " << Fail(name + "-arrow");
    // Our own fonts grow with the dialog's: the title's letters and the
    // boxes' lines keep their height next to the dialog font's digits of
    // the target version, as at 96 dpi.
    const int digits = InkHeight(first, At(101, 282, 31, 8));
    const int title = InkHeight(first, Title());
    const int box = InkHeight(first, At(177, 164, 219, 25));
    EXPECT_GE(digits, static_cast<int>(7 * scale)) << "the dialog's font not at the scale: " << Fail(name + "-digits");
    EXPECT_GE(title * 2, digits * 3) << "the title's font not at the scale (" << title << " rows, digits " << digits << ")";
    EXPECT_GE(box, digits * 2) << "the boxes' font not at the scale (" << box << " rows, digits " << digits << ")";

    // The boxes, Next: the address page, and Connect.
    TickTheBoxes();
    Desktop::Click(Next().center());
    const QRect field = At(225, 144, 127, 12);
    ASSERT_TRUE(WaitFor([&] { return CountNear(Desktop::Screenshot(), field, qRgb(255, 255, 255)) > 200 * scale; }, 30s))
        << "the address field did not come: " << Fail(name + "-address");
    Desktop::Click(field.topLeft() + QPoint(static_cast<int>(8 * scale), static_cast<int>(8 * scale)));
    Desktop::Type(QString::fromStdString(controller_->Address()));
    Snap(name + "-2-address");
    Desktop::Click(Next().center());
    ASSERT_TRUE(WaitFor([&] { return CommandsOf(*controller_, instrument::kAnnounceHost) == 1; }, 30s))
        << "not connected: " << Fail(name + "-connect");
    ASSERT_TRUE(WaitFor([&] { return CountNear(Desktop::Screenshot(), field, qRgb(255, 255, 255)) == 0; }, 30s))
        << Fail(name + "-ready");
    Snap(name + "-3-ready-to-update");
    EXPECT_EQ(CommandsOf(*controller_, instrument::kReleaseHost), 0);
    Desktop::Key("Escape");
    ASSERT_TRUE(program_.waitForFinished(30'000)) << Fail(name + "-end");
    EXPECT_EQ(program_.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dpi, WindowsWizardScaled, ::testing::Values(144, 192),
                         [](const auto& info) { return std::to_string(info.param * 100 / 96) + "Percent"; });

}  // namespace
