/*
 * Measures window starts, whole updates and file sizes, and gives each back as JSON. Starts times
 * pairs of launches through TimeStart and takes a pair again when other programs disturbed it.
 * Update runs a fresh simulator on its own address, drives a wizard against it through Window, and
 * gathers the time, the title's colour, the exit code and the simulator's words. CheckRow then
 * reads those same JSON members, so their names and the row names of Rows() have to agree with it.
 */
#include "bench/winwindow/Rows.h"

#include "bench/winwindow/Machine.h"
#include "tests/support/x11/Desktop.h"

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using solvane::test::Desktop;
namespace fs = std::filesystem;

namespace solvane::bench {

namespace {

const QString kBareTitle = QStringLiteral("Bare Win32 Dialog");
constexpr int kStarts = 10;

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// A line of the process's output; empty when none came in time.
QByteArray Line(QProcess& p, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // Waits in slices of 100 ms so that Check() can end the run in between. Text without a line
    // end does not count as a line: if the process stops or time runs out there, the answer is
    // empty.
    while (!p.canReadLine() && Clock::now() < deadline && p.state() != QProcess::NotRunning) {
        Check();
        p.waitForReadyRead(100);
    }
    return p.canReadLine() ? p.readLine() : QByteArray();
}

}  // namespace

const std::vector<Row>& Rows()
{
    // Built once and kept, so the returned reference stays valid.
    static const std::vector<Row> rows = {
        {"normal", {}, kBootMs},
        {"restore-write-unanswered", {"--restore-write-unanswered"}, kBootMs},
        {"pings-before-ads", {}, kPingBootMs},
        {"silent-after-restart", {"--silent-after-restart-ms", QString::number(kSilentMs)}, kBootMs},
        {"silent-after-stop", {"--silent-after-stop-ms", QString::number(kSilentAfterStopMs)}, kBootMs},
    };
    return rows;
}

Bench::Bench(Processes& processes, WindowsMade& made, const QString& scratch, const QString& folder,
             const fs::path& windowsBuild, const fs::path& linuxBuild)
    : processes_(processes), made_(made), scratch_(scratch), folder_(folder)
{
    const fs::path stage = windowsBuild / "packaging" / "windows" / "stage";
    wizardExe_ = stage / "fwupdate-wizard.exe";
    bareExe_ = windowsBuild / "bench" / "windows" / "bench_bare_dialog.exe";
    probeExe_ = windowsBuild / "bench" / "windows" / "window_probe.exe";
    linuxWizard_ = linuxBuild / "wizard" / "fwupdate";
    sim_ = linuxBuild / "sim" / "solvane-sim";
    // A missing program fails the run here, before anything is started or timed.
    for (const fs::path& f : {wizardExe_, bareExe_, probeExe_, linuxWizard_, sim_})
        if (!fs::exists(f))
            throw Failure("missing " + f.string());
    // The second number of the simulators' loopback addresses, 150 to 239, so that runs side by
    // side seldom share one. Process 1234 gives 1234 % 90 = 64, thus 127.214.x.x.
    base_ = 150 + getpid() % 90;
    home_ = scratch + "/home";
    // mkdir also fails on a folder that exists, so each Bench needs a scratch folder without a
    // home in it.
    if (mkdir(home_.toLocal8Bit().constData(), 0700) != 0)
        throw Failure("cannot make " + Str(home_));
}

double Bench::TimeStart(const fs::path& exe, const QString& title)
{
    // A window left over with this title would also keep the wait at the end of this method from
    // finishing.
    if (Find(title))
        throw Failure("a window titled " + Str(title) + " is already there");
    // Has to come before the launch: it throws away the windows made so far, and WaitShown looks
    // only at those made afterwards.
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
        // Taken before End, so that closing the program is not part of the figure. Since() gives
        // seconds: 0.35 becomes 350.
        ms = Since(started) * 1000;
    } catch (...) {
        processes_.End(p);
        throw;
    }
    processes_.End(p);
    // The next start with this title would fail at its first check if this window were still
    // there.
    WaitUntil([&] { return !Find(title).has_value(); }, 20,
              Text("the window of " + exe.filename().string() + " stayed after its end"));
    return ms;
}

Json Bench::Starts(const QString& prefix)
{
    TimeStart(wizardExe_, kTitle);  // untimed: the first of each sets up what it needs once
    TimeStart(bareExe_, kBareTitle);
    std::vector<double> wizard, bare, others;
    int retaken = 0;
    OthersShare share([this] { return processes_.Pids(); }, Str(prefix));
    // Only pairs that are kept count here. A pair taken again therefore has the same order as
    // before, and the ten kept ones are split evenly: five with the wizard first, five with the
    // bare dialog first.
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
        // After twenty repeats a pair is kept whatever its share was, which bounds the loop at
        // thirty pairs. The share is stored beside the times, so a disturbed pair can still be
        // told apart.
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

Json Bench::Update(const std::string& kind, const std::string& name, const QStringList& switches, int bootMs,
                   bool probe)
{
    // Counted up first, so the first simulator is 1 and gets 127.B.0.2, B being base_. Number 249
    // gets 127.B.0.250 and number 250 gets 127.B.1.1: the last part stays within 1 to 250.
    ++sims_;
    const QString address = QString("127.%1.%2.%3").arg(base_).arg(sims_ / 250).arg(1 + sims_ % 250);
    Sim sim(processes_, Q(sim_), address, QStringList{"--boot-delay-ms", QString::number(bootMs)} + switches,
            scratch_ + "/sim-" + QString::number(sims_) + ".txt");
    QProcess* probeProcess = nullptr;
    // Holds a reference to the pointer, not its value, so it sees a probe started further down. It
    // ends the probe on a throw as well, and before sim is stopped, being declared after it.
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
        // Started with pipes because it is spoken to: its first line says that it found the
        // window, and the figures come once its input is closed. It must be watching before Update
        // is clicked.
        probeProcess = &processes_.Start(kWine, {Q(probeExe_), kTitle, "50", "30"}, true);
        if (Line(*probeProcess, 60).trimmed() != "found")
            throw Failure("the probe did not find the window");
    }
    // A click within the double-click time of Connect would count as its
    // second one; a person's click comes later.
    std::this_thread::sleep_until(connect + 700ms);
    Log(kind + " " + name + ": Update");
    // The clock starts before the click, so the time the click itself takes is part of the figure.
    const auto clicked = Clock::now();
    Click(window.Next().center());
    // Looks every 20 ms instead of the usual 50, since this wait's step limits how exact the
    // measured time is.
    const std::string colour = *WaitUntil(
        [&] { return window.TitleColour(); }, 240,
        [&] { return kind + " " + name + ": no result page: " + window.Fail(name); }, 0.02);
    Log(kind + " " + name + ": result page");
    const double seconds = Since(clicked);
    // Saved only after the time was read, so that writing the picture does not lengthen it.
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
        // The probe's members join the row's own; one with the same name would replace what is
        // there.
        figures.update(Json::parse(answer.toStdString()));
        probeProcess->waitForFinished(30'000);
    }
    window.Finish(boxTitle, colour != "green");
    // A crash is recorded as -1. This has to be read before End, which destroys the process
    // object.
    figures["exit"] = program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
    processes_.End(*program);
    const std::string said = sim.Said();
    std::vector<std::string> lines;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Blank lines at the end are dropped; those between other lines stay.
    while (!lines.empty() && lines.back().find_first_not_of(" \t\r") == std::string::npos)
        lines.pop_back();
    figures["sim"] = lines;
    return figures;
}

Json Bench::Sizes(const fs::path& windowsBuild)
{
    const fs::path stage = windowsBuild / "packaging" / "windows" / "stage";
    std::vector<std::pair<std::string, fs::path>> files = {{"fwupdate-wizard.exe", stage / "fwupdate-wizard.exe"},
                                                           {"fwupdate.exe", stage / "fwupdate.exe"}};
    for (const char* pattern : {"solvane-fwupdate-.*-windows-x64\\.zip", "solvane-fwupdate-.*-windows-x64\\.msi"}) {
        // The whole name has to match, so a file that merely contains the pattern is passed over.
        const std::regex re(pattern);
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(windowsBuild))
            if (std::regex_match(entry.path().filename().string(), re))
                found.push_back(entry.path().filename().string());
        if (found.empty())
            throw Failure(std::string("no ") + pattern + " in " + windowsBuild.string());
        // directory_iterator has no fixed order. Sorting makes the choice among several packages
        // repeatable: the name that sorts last is taken, and it is also the key in the result.
        std::sort(found.begin(), found.end());
        files.emplace_back(found.back(), windowsBuild / found.back());
    }
    Json out;
    for (const auto& [name, path] : files)
        out[name] = fs::file_size(path);
    return out;
}

void CheckRow(const Json& figures)
{
    std::string said;
    for (const auto& line : figures["sim"])
        said += line.get<std::string>() + "\n";
    // Only the normal row has to end green with exit code 0. The other rows may end otherwise, but
    // every row needs the simulator's restart with the new firmware.
    if (figures["row"] == "normal" && (figures["title"] != "green" || figures["exit"] != 0))
        throw Failure(figures["kind"].get<std::string>() + ": a normal update did not succeed: " + figures.dump());
    if (said.find("restarted with firmware 4.3") == std::string::npos)
        throw Failure(figures["kind"].get<std::string>() + " " + figures["row"].get<std::string>() +
                      ": the simulator did not restart with 4.3: " + said);
    if (figures["row"] == "restore-write-unanswered" && said.find("left unanswered") == std::string::npos)
        throw Failure("no write was left unanswered: " + said);
}

}  // namespace solvane::bench
