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
//
// The run's files: Run.h (its clock, failures and waits), Processes.h (the
// programs, the Wine prefix, the simulators), Screen.h (the X server's
// windows and the wizard on the screen), Rows.h (the figures).

#include "bench/winwindow/Machine.h"
#include "bench/winwindow/Processes.h"
#include "bench/winwindow/Rows.h"
#include "bench/winwindow/Run.h"
#include "bench/winwindow/Screen.h"
#include "bench/winwindow/Table.h"
#include "tests/support/x11/XSession.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace solvane::bench;
namespace fs = std::filesystem;

namespace {

Json Measure(int runs, const fs::path& windowsBuild, const fs::path& linuxBuild, const QString& folder, int& argc,
             char** argv)
{
    Json results;
    results["runs"] = runs;
    results["boot_ms"] = kBootMs;
    results["ping_boot_ms"] = kPingBootMs;
    results["silent_ms"] = kSilentMs;
    results["silent_after_stop_ms"] = kSilentAfterStopMs;

    // The Linux window's home and the simulators' output, removed at the end.
    QTemporaryDir scratch(QDir::tempPath() + "/solvane-bench-window-XXXXXX");
    if (!scratch.isValid())
        throw Failure("no scratch folder");
    unsetenv("WAYLAND_DISPLAY");
    solvane::test::XSession session;  // sets DISPLAY for everything started from here on
    if (!session.Ready())
        throw Failure("no X session: " + session.Why());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);  // the screen's pictures
    WinePrefix prefix;
    Processes processes;  // ended before the prefix's server
    WindowsMade made;
    Bench bench(processes, made, scratch.path(), folder, windowsBuild, linuxBuild);
    Say("starts...");
    WaitUntilQuiet();
    results["starts"] = bench.Starts(QString::fromStdString(prefix.Path()));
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
