// Figures of the Windows window program (fwupdate-wizard.exe) under Wine,
// taken from outside as a person meets it: on an X server of its own (the
// window tests' XSession: Xvfb and openbox), driven through the server with
// the tests' Desktop helpers, against Linux solvane-sim processes each on a
// 127.x.y.z address of its own.
//
//     winwindow_bench <runs> <windows-build> <linux-build> [<output-folder>]
//
// - Start: launch until the window titled "Solvane Firmware Update Tool" is
//   shown, against a bare Win32 dialog (bench/windows/BareDialog.cpp) started
//   the same way; ten pairs, after one untimed start of each.
// - The longest time the window does not answer during an update: a probe
//   under Wine (bench/windows/WindowProbe.cpp) sends WM_NULL every 50 ms with
//   SendMessageTimeoutW from the Update click to the result page; for a
//   normal update and for faults of the controller after its restart.
// - The whole update, from the Update click to the result page (its title in
//   green or amber), through the Windows window and through the Linux Qt
//   window, against simulators with the same restart time.
// - The sizes of the window program, fwupdate.exe, the zip and the installer.
//
// Prints a table and writes every figure to winwindow.json in the output
// folder (with a screenshot of each run's result page, and of the screen
// when a step failed). WINWINDOW_VERBOSE=1 says each step with its time.
// Everything it starts (X server, window manager, Wine server and prefix,
// simulators, programs) is ended when it ends, also on a failure or an
// interruption; every wait has a limit and fails loudly.

#include "bench/winwindow/Machine.h"
#include "bench/winwindow/Table.h"
#include "tests/support/x11/Desktop.h"
#include "tests/support/x11/XSession.h"

// The colours the wizard draws, from its description: the titles' and the
// image buttons' key colour.
#include "dialog/Bitmap.h"
#include "dialog/Look.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using solvane::bench::BusySince;
using solvane::bench::CpuTimes;
using solvane::bench::OthersShare;
using solvane::test::Desktop;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

const QString kTitle = QStringLiteral("Solvane Firmware Update Tool");
const QString kBareTitle = QStringLiteral("Bare Win32 Dialog");
const QString kWine = QStringLiteral("/usr/lib/wine/wine64");
const QString kWineServer = QStringLiteral("/usr/lib/wine/wineserver64");
constexpr int kStarts = 10;
constexpr int kBootMs = 3000;       // the simulators' restart, as in bench/windows.sh
constexpr int kPingBootMs = 8000;   // pings answered this long before ADS is up
constexpr int kSilentMs = 5000;     // connections taken, nothing answered, after the restart
constexpr QRgb kKey = solvane::dialog::kImageKeyColour;
constexpr QRgb kGreen = solvane::dialog::kGreenRgb;
constexpr QRgb kAmber = solvane::dialog::kAmberRgb;

using Clock = std::chrono::steady_clock;
const Clock::time_point kT0 = Clock::now();

double Since(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An end request or the run's own limit: every wait ends the run through
// its clean-up, as a failure does.
volatile std::sig_atomic_t g_signal = 0;

void Check()
{
    if (g_signal == SIGALRM)
        throw Failure("the run took more than its limit");
    if (g_signal != 0)
        throw Failure("ended by signal " + std::to_string(g_signal));
}

void Log(const std::string& text)
{
    if (std::getenv("WINWINDOW_VERBOSE") != nullptr)
        std::fprintf(stderr, "%8.2f %s\n", Since(kT0), text.c_str());
}

void Say(const std::string& text)
{
    std::fprintf(stderr, "winwindow: %s\n", text.c_str());
}

void Sleep(std::chrono::duration<double> d)
{
    std::this_thread::sleep_for(d);
}

// done()'s first true answer; a failure after the limit, saying what (asked
// for only then).
template <typename Done>
auto WaitUntil(Done done, double seconds, const std::function<std::string()>& what, double step = 0.05)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        Check();
        if (auto result = done())
            return result;
        if (Clock::now() > deadline)
            throw Failure(what() + " (waited " + std::to_string(static_cast<int>(seconds)) + " s)");
        Sleep(std::chrono::duration<double>(step));
    }
}

std::function<std::string()> Text(std::string s)
{
    return [s] { return s; };
}

std::string Str(const QString& s)
{
    return s.toStdString();
}

// --- Processes, all ended at the end ----------------------------------------

class Processes {
public:
    ~Processes()
    {
        while (!all_.empty())
            End(*all_.back(), 3s);
    }

    // Started in a session of its own: an interruption at the terminal
    // reaches this program, which ends them in order.
    QProcess& Start(const QString& program, const QStringList& arguments, bool pipes = false,
                    const QString& outputFile = {}, const std::optional<QProcessEnvironment>& env = std::nullopt)
    {
        auto p = std::make_unique<QProcess>();
        p->setChildProcessModifier([] { setsid(); });
        if (env)
            p->setProcessEnvironment(*env);
        if (!pipes) {
            p->setStandardInputFile(QProcess::nullDevice());
            if (outputFile.isEmpty()) {
                p->setStandardOutputFile(QProcess::nullDevice());
                p->setStandardErrorFile(QProcess::nullDevice());
            } else {
                p->setProcessChannelMode(QProcess::MergedChannels);
                p->setStandardOutputFile(outputFile);
            }
        } else {
            p->setStandardErrorFile(QProcess::nullDevice());
        }
        p->start(program, arguments);
        if (!p->waitForStarted(30'000))
            throw Failure("cannot start " + Str(program) + ": " + Str(p->errorString()));
        all_.push_back(std::move(p));
        return *all_.back();
    }

    // The process alone, not its group: a Windows program may have started
    // the session's own Wine processes (the desktop), which the Wine server
    // ends at the end.
    void End(QProcess& p, std::chrono::milliseconds grace = 5s)
    {
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            if (!p.waitForFinished(static_cast<int>(grace.count()))) {
                p.kill();
                p.waitForFinished(-1);
            }
        }
        std::erase_if(all_, [&](const auto& q) { return q.get() == &p; });
    }

    std::set<long long> Pids() const
    {
        std::set<long long> pids;
        for (const auto& p : all_)
            if (p->processId() > 0)
                pids.insert(p->processId());
        return pids;
    }

private:
    std::vector<std::unique_ptr<QProcess>> all_;
};

// A Wine prefix of this run's own in the scratch folder, with its server
// kept for every program: the first program of a prefix sets the session
// up, which is not what is measured. Ended (-k, then waited for) at the end.
class WinePrefix {
public:
    explicit WinePrefix(const QString& path) : path_(path)
    {
        if (mkdir(path.toLocal8Bit().constData(), 0700) != 0)
            throw Failure("cannot make the Wine prefix " + Str(path));
        setenv("WINEPREFIX", path.toLocal8Bit().constData(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        started_ = true;
        if (Run(kWineServer, {"-p"}, 30) != 0)
            throw Failure("wineserver -p failed");
        if (Run(kWine, {"wineboot", "--init"}, 300) != 0)
            throw Failure("wineboot --init failed");
    }
    ~WinePrefix()
    {
        if (started_) {
            Run(kWineServer, {"-k"}, 30);
            Run(kWineServer, {"-w"}, 60);
        }
    }
    const QString& Path() const { return path_; }

private:
    static int Run(const QString& program, const QStringList& arguments, int seconds)
    {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, arguments);
        if (!p.waitForFinished(seconds * 1000)) {
            p.kill();
            p.waitForFinished(-1);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString path_;
    bool started_ = false;
};

// Waits (up to limit) for a second in which the machine's cores were busy
// less than busyPct of the time: starts are timed in tens of milliseconds,
// and a build next door doubles them.
void WaitUntilQuiet(double limit = 60, double busyPct = 25)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(limit);
    while (Clock::now() < deadline) {
        Check();
        const auto before = CpuTimes();
        Sleep(1s);
        if (BusySince(before) < busyPct)
            return;
    }
    Say("the machine stayed busy for " + std::to_string(static_cast<int>(limit)) +
        " s; timing the starts all the same");
}

// --- A window's coming, as the X server tells it -----------------------------

// The windows made on the root window (the window manager's frames and the
// programs' own), reported by the server: a start is timed to the event, not
// to the next round of a search.
class WindowsMade {
public:
    WindowsMade() : c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_) != 0)
            throw Failure("cannot open the X display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        Sync();
    }
    ~WindowsMade() { xcb_disconnect(c_); }
    WindowsMade(const WindowsMade&) = delete;
    WindowsMade& operator=(const WindowsMade&) = delete;

    // The windows made since the last call.
    std::vector<xcb_window_t> Drain()
    {
        std::vector<xcb_window_t> made;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7F) == XCB_CREATE_NOTIFY)
                made.push_back(reinterpret_cast<xcb_create_notify_event_t*>(e)->window);
            std::free(e);
        }
        return made;
    }

    // The window with this title that a program launched since the last
    // Drain() made, once it is shown. Woken by the server's events (a frame
    // mapped on the root window among them), and every 10 ms besides; only
    // the windows made since are looked at, a few round trips a wake.
    void WaitShown(const QString& title, Clock::time_point launched, double seconds, const std::function<void()>& alive)
    {
        const std::string want = Str(title);
        std::vector<xcb_window_t> made;
        for (;;) {
            Check();
            const auto now = Drain();
            made.insert(made.end(), now.begin(), now.end());
            for (xcb_window_t w : made)
                if (Name(w) == want && Viewable(w))
                    return;
            if (Since(launched) > seconds)
                throw Failure("no window titled " + want + " shown within " + std::to_string(int(seconds)) + " s");
            alive();
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }

private:
    void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    std::string Name(xcb_window_t w)
    {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string name;
        if (reply != nullptr)
            name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return name;
    }
    bool Viewable(xcb_window_t w)
    {
        auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

void Click(QPoint at)
{
    Desktop::MoveTo(at);
    Desktop::Xdotool({"click", "1"});
}

// The visible window with exactly this title now, if there is one.
std::optional<QString> Find(const QString& title)
{
    return Desktop::WaitForWindow(title, 0s);
}

// --- A simulator, and the window as a person uses it -------------------------

// A Linux solvane-sim on an address of its own; what it said is kept.
class Sim {
public:
    Sim(Processes& processes, const QString& program, const QString& address, const QStringList& switches,
        const QString& outputFile)
        : processes_(processes), address_(address), output_(outputFile)
    {
        process_ = &processes.Start(program, QStringList{"--address", address} + switches, false, outputFile);
        WaitFor("solvane-sim: controller", 10);
    }
    ~Sim() { Stop(); }
    const QString& Address() const { return address_; }
    std::string Said() const
    {
        std::ifstream in(output_.toStdString(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void WaitFor(const std::string& text, double seconds)
    {
        WaitUntil([&] { return Said().find(text) != std::string::npos; }, seconds, [&] {
            return "the simulator at " + Str(address_) + " did not say '" + text + "': " + Said();
        });
    }
    void Stop()
    {
        if (process_ != nullptr)
            processes_.End(*process_);
        process_ = nullptr;
    }

private:
    Processes& processes_;
    QString address_;
    QString output_;
    QProcess* process_ = nullptr;
};

// One of the two wizard programs on the screen, driven through the X server;
// places from the dialog template (dialog/DialogTemplate.cpp, in dialog
// units).
class Window {
public:
    Window(QProcess& process, std::string kind, QString folder)
        : process_(process), kind_(std::move(kind)), folder_(std::move(folder))
    {
        id_ = *WaitUntil(
            [&]() -> std::optional<QString> {
                if (process_.state() == QProcess::NotRunning)
                    throw Failure("the " + kind_ + " program ended with " + std::to_string(process_.exitCode()) +
                                  " before its window came");
                return Find(kTitle);
            },
            120, Text("the wizard's window did not come"));
        client_ = Desktop::ClientArea(id_);
        if (std::abs(client_.width() - 609) > 3)
            throw Failure(kind_ + ": a client area of " + std::to_string(client_.width()) + "x" +
                          std::to_string(client_.height()) + ", not 609 pixels wide");
    }

    QRect At(int x, int y, int w, int h) const
    {
        std::function<int(int)> px, py;
        if (kind_ == "windows") {
            // Scaled by the client area the window really has: the font Wine
            // picks for MS Shell Dlg is 12 or 13 pixels high.
            px = [&](int v) { return static_cast<int>(std::lround(v * client_.width() / 406.0)); };
            py = [&](int v) { return static_cast<int>(std::lround(v * client_.height() / 329.0)); };
        } else {
            px = [](int v) { return static_cast<int>(std::lround(v * 6 / 4.0)); };
            py = [](int v) { return static_cast<int>(std::lround(v * 13 / 8.0)); };
        }
        return QRect(client_.x() + px(x), client_.y() + py(y), px(x + w) - px(x), py(y + h) - py(y));
    }
    QRect Next() const { return At(285, 305, 50, 16); }
    QRect Cancel() const { return At(349, 305, 50, 16); }
    QRect Back() const { return At(231, 305, 50, 16); }
    QRect Title() const { return At(167, 79, 232, 35); }
    QRect DisplayPicture() const { return At(191, 202, 192, 40); }

    static bool Shows(const QImage& screen, int bitmap, QRect area, std::optional<QRgb> key = kKey)
    {
        return solvane::test::FindBitmap(screen, solvane::test::CarriedBitmap(bitmap), area, key).has_value();
    }
    void WaitShows(int bitmap, QRect area, const std::string& what, std::optional<QRgb> key = kKey, double seconds = 30)
    {
        WaitUntil([&] { return Shows(Desktop::Screenshot(), bitmap, area, key); }, seconds,
                  [&] { return kind_ + ": " + what + ": " + Fail(what); });
    }

    // The whole screen saved for a failure's message.
    std::string Fail(const std::string& what) const
    {
        QString name = QString::fromStdString(what).toLower();
        name.replace(QRegularExpression("[^a-z0-9]+"), "-");
        const QString path = folder_ + "/fail-" + QString::fromStdString(kind_) + "-" + name + ".png";
        Desktop::Screenshot().save(path);
        return "screen in " + Str(path);
    }

    // "green", "amber", or nothing while the title is neither.
    std::optional<std::string> TitleColour() const
    {
        const QImage screen = Desktop::Screenshot();
        if (solvane::test::CountNear(screen, Title(), kGreen) > 30)
            return "green";
        if (solvane::test::CountNear(screen, Title(), kAmber) > 30)
            return "amber";
        return std::nullopt;
    }

    // Requirements, the address, Connect: the page with Update on it. When
    // Connect was clicked.
    Clock::time_point ToReadyPage(const QString& address)
    {
        // The mouse away from the buttons: over one, it would light it.
        Desktop::MoveTo(QPoint(0, 0));
        WaitShows(137, Next(), "Next shows its arrow");
        for (int y : {164, 193, 220}) {
            const QRect box = At(177, y, 219, 25);
            Click(QPoint(box.x() + 6, box.y() + box.height() / 2 - (kind_ == "linux" ? 3 : 0)));
        }
        Click(Next().center());
        WaitShows(135, DisplayPicture(), "the address page", std::nullopt);
        const QRect field = At(225, 144, 127, 12);
        Click(QPoint(field.x() + (kind_ == "windows" ? 8 : 10), field.y() + 8));
        Desktop::Type(address);
        Log(kind_ + ": Connect");
        const auto connect = Clock::now();
        Click(Next().center());
        WaitUntil(
            [&] {
                const QImage s = Desktop::Screenshot();
                return !Shows(s, 135, DisplayPicture(), std::nullopt) && Shows(s, 138, Back());
            },
            60, [&] { return kind_ + ": no ready page after Connect: " + Fail("connect"); });
        // Once Cancel glows under the mouse, every earlier input was taken.
        Desktop::MoveTo(Cancel().center());
        WaitShows(144, Cancel(), "Cancel glows");
        Desktop::MoveTo(QPoint(0, 0));
        WaitShows(139, Cancel(), "Cancel is plain again");
        return connect;
    }

    // Finish; a box the result page brought is answered first (one that
    // names the kept settings comes just after a failed update's page).
    void Finish(const QString& boxTitle, bool boxExpected)
    {
        std::optional<QString> box = Find(boxTitle);
        if (!box && boxExpected) {
            try {
                box = WaitUntil([&] { return Find(boxTitle); }, 10, Text("no box"));
            } catch (const Failure&) {
                Check();
            }
        }
        if (box) {
            Desktop::Xdotool({"windowactivate", "--sync", *box});
            Desktop::Key("Return");
            WaitUntil([&] { return !Find(boxTitle).has_value(); }, 20, Text(kind_ + ": the box stayed"));
        }
        Click(Next().center());
        if (!process_.waitForFinished(30'000))
            throw Failure(kind_ + ": Finish did not end the program: " + Fail("finish"));
    }

private:
    QProcess& process_;
    std::string kind_;
    QString folder_;
    QString id_;
    QRect client_;
};

// --- The figures --------------------------------------------------------------

struct Row {
    const char* name;
    QStringList switches;
    int bootMs;
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"normal", {}, kBootMs},
        {"restore-write-unanswered", {"--restore-write-unanswered"}, kBootMs},
        {"pings-before-ads", {}, kPingBootMs},
        {"silent-after-restart", {"--silent-after-restart-ms", QString::number(kSilentMs)}, kBootMs},
    };
    return rows;
}

class Bench {
public:
    Bench(Processes& processes, WindowsMade& made, const QString& scratch, const QString& folder,
          const fs::path& windowsBuild, const fs::path& linuxBuild)
        : processes_(processes), made_(made), scratch_(scratch), folder_(folder)
    {
        const fs::path stage = windowsBuild / "packaging" / "windows" / "stage";
        wizardExe_ = stage / "fwupdate-wizard.exe";
        bareExe_ = windowsBuild / "bench" / "windows" / "bench_bare_dialog.exe";
        probeExe_ = windowsBuild / "bench" / "windows" / "window_probe.exe";
        linuxWizard_ = linuxBuild / "wizard" / "fwupdate";
        sim_ = linuxBuild / "sim" / "solvane-sim";
        for (const fs::path& f : {wizardExe_, bareExe_, probeExe_, linuxWizard_, sim_})
            if (!fs::exists(f))
                throw Failure("missing " + f.string());
        base_ = 150 + getpid() % 90;
        home_ = scratch + "/home";
        if (mkdir(home_.toLocal8Bit().constData(), 0700) != 0)
            throw Failure("cannot make " + Str(home_));
    }

    // Milliseconds from the launch to the window shown.
    double TimeStart(const fs::path& exe, const QString& title)
    {
        if (Find(title))
            throw Failure("a window titled " + Str(title) + " is already there");
        made_.Drain();
        const auto started = Clock::now();
        QProcess& p = processes_.Start(kWine, {Q(exe)});
        const auto alive = [&] {
            if (p.state() == QProcess::NotRunning)
                throw Failure(exe.filename().string() + " ended with " + std::to_string(p.exitCode()) +
                              " and showed no window");
        };
        double ms = 0;
        try {
            made_.WaitShown(title, started, 60, alive);
            ms = Since(started) * 1000;
        } catch (...) {
            processes_.End(p);
            throw;
        }
        processes_.End(p);
        WaitUntil([&] { return !Find(title).has_value(); }, 20,
                  Text("the window of " + exe.filename().string() + " stayed after its end"));
        return ms;
    }

    // Ten starts of each, in pairs, taking turns at going first. A pair
    // during which other programs of the machine took more than a tenth of
    // it is taken again (up to twenty times in all): a start is tens of
    // milliseconds of work, and a build next door doubles it.
    Json Starts(const QString& prefix)
    {
        TimeStart(wizardExe_, kTitle);  // untimed: the first of each sets up what it needs once
        TimeStart(bareExe_, kBareTitle);
        std::vector<double> wizard, bare, others;
        int retaken = 0;
        OthersShare share([this] { return processes_.Pids(); }, Str(prefix));
        while (wizard.size() < kStarts) {
            share.Begin();
            double w, b;
            if (wizard.size() % 2 == 0) {
                w = TimeStart(wizardExe_, kTitle);
                b = TimeStart(bareExe_, kBareTitle);
            } else {
                b = TimeStart(bareExe_, kBareTitle);
                w = TimeStart(wizardExe_, kTitle);
            }
            const double taken = share.Percent();
            if (taken > 10 && retaken < 2 * kStarts) {
                ++retaken;
                continue;
            }
            wizard.push_back(w);
            bare.push_back(b);
            others.push_back(taken);
        }
        Json out;
        out["wizard_ms"] = wizard;
        out["bare_ms"] = bare;
        out["others_pct"] = others;
        out["retaken"] = retaken;
        return out;
    }

    // One update through the window, from the Update click to the result
    // page: its time, the title's colour, the probe's figures.
    Json Update(const std::string& kind, const std::string& name, const QStringList& switches, int bootMs, bool probe)
    {
        ++sims_;
        const QString address = QString("127.%1.%2.%3").arg(base_).arg(sims_ / 250).arg(1 + sims_ % 250);
        Sim sim(processes_, Q(sim_), address, QStringList{"--boot-delay-ms", QString::number(bootMs)} + switches,
                scratch_ + "/sim-" + QString::number(sims_) + ".txt");
        QProcess* probeProcess = nullptr;
        struct EndProbe {
            Processes& ps;
            QProcess*& p;
            ~EndProbe()
            {
                if (p != nullptr)
                    ps.End(*p);
            }
        } endProbe{processes_, probeProcess};

        QProcess* program;
        QString boxTitle;
        if (kind == "windows") {
            program = &processes_.Start(kWine, {Q(wizardExe_)});
            boxTitle = "Solvane Firmware Update";
        } else {
            program = &processes_.Start(Q(linuxWizard_), {}, false, {}, Desktop::ProgramEnvironment(home_));
            boxTitle = "fwupdate";
        }
        Log(kind + " " + name + ": started");
        Window window(*program, kind, folder_);
        const auto connect = window.ToReadyPage(address);
        if (probe) {
            probeProcess = &processes_.Start(kWine, {Q(probeExe_), kTitle, "50", "30"}, true);
            if (Line(*probeProcess, 60).trimmed() != "found")
                throw Failure("the probe did not find the window");
        }
        // A click within the double-click time of Connect would count as its
        // second one; a person's click comes later.
        std::this_thread::sleep_until(connect + 700ms);
        Log(kind + " " + name + ": Update");
        const auto clicked = Clock::now();
        Click(window.Next().center());
        const std::string colour = *WaitUntil(
            [&] { return window.TitleColour(); }, 240,
            [&] { return kind + " " + name + ": no result page: " + window.Fail(name); }, 0.02);
        Log(kind + " " + name + ": result page");
        const double seconds = Since(clicked);
        Desktop::Screenshot().save(folder_ + QString("/result-%1-%2-%3.png")
                                                 .arg(QString::fromStdString(kind), QString::fromStdString(name))
                                                 .arg(sims_));
        Json figures;
        figures["kind"] = kind;
        figures["row"] = name;
        figures["update_s"] = seconds;
        figures["title"] = colour;
        if (probeProcess != nullptr) {
            probeProcess->closeWriteChannel();
            const QByteArray answer = Line(*probeProcess, 30);
            if (answer.isEmpty())
                throw Failure("the probe did not answer");
            figures.update(Json::parse(answer.toStdString()));
            probeProcess->waitForFinished(30'000);
        }
        window.Finish(boxTitle, colour != "green");
        figures["exit"] = program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
        processes_.End(*program);
        const std::string said = sim.Said();
        std::vector<std::string> lines;
        std::istringstream in(said);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        while (!lines.empty() && lines.back().find_first_not_of(" \t\r") == std::string::npos)
            lines.pop_back();
        figures["sim"] = lines;
        return figures;
    }

    static Json Sizes(const fs::path& windowsBuild)
    {
        const fs::path stage = windowsBuild / "packaging" / "windows" / "stage";
        std::vector<std::pair<std::string, fs::path>> files = {{"fwupdate-wizard.exe", stage / "fwupdate-wizard.exe"},
                                                               {"fwupdate.exe", stage / "fwupdate.exe"}};
        for (const char* pattern : {"solvane-fwupdate-.*-windows-x64\\.zip", "solvane-fwupdate-.*-windows-x64\\.msi"}) {
            const std::regex re(pattern);
            std::vector<std::string> found;
            for (const auto& entry : fs::directory_iterator(windowsBuild))
                if (std::regex_match(entry.path().filename().string(), re))
                    found.push_back(entry.path().filename().string());
            if (found.empty())
                throw Failure(std::string("no ") + pattern + " in " + windowsBuild.string());
            std::sort(found.begin(), found.end());
            files.emplace_back(found.back(), windowsBuild / found.back());
        }
        Json out;
        for (const auto& [name, path] : files)
            out[name] = fs::file_size(path);
        return out;
    }

private:
    // A line of the process's output; empty when none came in time.
    static QByteArray Line(QProcess& p, double seconds)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!p.canReadLine() && Clock::now() < deadline && p.state() != QProcess::NotRunning) {
            Check();
            p.waitForReadyRead(100);
        }
        return p.canReadLine() ? p.readLine() : QByteArray();
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
    Processes& processes_;
    WindowsMade& made_;
    QString scratch_, folder_, home_;
    fs::path wizardExe_, bareExe_, probeExe_, linuxWizard_, sim_;
    int base_ = 150;
    int sims_ = 0;
};

// A fault that did not strike makes its row meaningless, and so does a
// normal update that failed.
void CheckRow(const Json& figures)
{
    std::string said;
    for (const auto& line : figures["sim"])
        said += line.get<std::string>() + "\n";
    if (figures["row"] == "normal" && (figures["title"] != "green" || figures["exit"] != 0))
        throw Failure(figures["kind"].get<std::string>() + ": a normal update did not succeed: " + figures.dump());
    if (said.find("restarted with firmware 4.3") == std::string::npos)
        throw Failure(figures["kind"].get<std::string>() + " " + figures["row"].get<std::string>() +
                      ": the simulator did not restart with 4.3: " + said);
    if (figures["row"] == "restore-write-unanswered" && said.find("left unanswered") == std::string::npos)
        throw Failure("no write was left unanswered: " + said);
}

Json Measure(int runs, const fs::path& windowsBuild, const fs::path& linuxBuild, const QString& folder, int& argc,
             char** argv)
{
    Json results;
    results["runs"] = runs;
    results["boot_ms"] = kBootMs;
    results["ping_boot_ms"] = kPingBootMs;
    results["silent_ms"] = kSilentMs;

    // The Wine prefix and the Linux window's home, removed at the end.
    QTemporaryDir scratch(QDir::tempPath() + "/solvane-bench-window-XXXXXX");
    if (!scratch.isValid())
        throw Failure("no scratch folder");
    unsetenv("WAYLAND_DISPLAY");
    solvane::test::XSession session;  // sets DISPLAY for everything started from here on
    if (!session.Ready())
        throw Failure("no X session: " + session.Why());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);  // the screen's pictures
    WinePrefix prefix(scratch.path() + "/wine");
    Processes processes;  // ended before the prefix's server
    WindowsMade made;
    Bench bench(processes, made, scratch.path(), folder, windowsBuild, linuxBuild);
    Say("starts...");
    WaitUntilQuiet();
    results["starts"] = bench.Starts(prefix.Path());
    results["updates"] = Json::array();
    const auto before = CpuTimes();
    for (int r = 0; r < runs; ++r) {
        for (const Row& row : Rows()) {
            Say("run " + std::to_string(r + 1) + ", " + row.name + " through the Windows window...");
            Json figures = bench.Update("windows", row.name, row.switches, row.bootMs, true);
            CheckRow(figures);
            results["updates"].push_back(figures);
            if (std::string(row.name) == "normal") {
                Say("run " + std::to_string(r + 1) + ", normal through the Linux window...");
                figures = bench.Update("linux", row.name, {}, row.bootMs, false);
                CheckRow(figures);
                results["updates"].push_back(figures);
            }
        }
    }
    results["updates_busy_pct"] = BusySince(before);
    results["sizes"] = Bench::Sizes(windowsBuild);
    return results;
}

const char* const kUsage = "usage: winwindow_bench <runs> <windows-build> <linux-build> [<output-folder>]";

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::string(argv[1]).find_first_not_of("0123456789") != std::string::npos || !*argv[1]) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 1;
    }
    const int runs = std::atoi(argv[1]);
    const fs::path windowsBuild = fs::absolute(argv[2]), linuxBuild = fs::absolute(argv[3]);
    fs::path folder;
    if (argc > 4) {
        folder = fs::absolute(argv[4]);
    } else {
        char name[] = "/tmp/winwindow-XXXXXX";
        if (mkdtemp(name) == nullptr)
            return 1;
        folder = name;
    }
    fs::create_directories(folder);
    // An end request ends the run through its clean-up, as Ctrl-C does; so
    // does a run that takes far longer than it should (each wait has its
    // own limit as well).
    for (int s : {SIGTERM, SIGINT, SIGALRM})
        std::signal(s, [](int s) { g_signal = s; });
    alarm(static_cast<unsigned>(600 + 300 * runs));
    Json results;
    // The X session and the Qt application take these, and Qt may take
    // its own options out of them.
    int qtArgc = 1;
    try {
        results = Measure(runs, windowsBuild, linuxBuild, QString::fromStdString(folder.string()), qtArgc, argv);
    } catch (const Failure& e) {
        std::fprintf(stderr, "winwindow: %s\n", e.what());
        return g_signal == SIGTERM ? 143 : g_signal == SIGINT ? 130 : 1;
    }
    std::ofstream(folder / "winwindow.json") << results.dump(1);
    std::printf("%s\n", solvane::bench::Table(results).c_str());
    std::fprintf(stderr, "(figures and screenshots in %s)\n", folder.string().c_str());
    return 0;
}
