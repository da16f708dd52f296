#pragma once
// The figures of a run, a row each: the window's start against a bare
// dialog's, an update through either window (normal, and with faults of the
// controller after its restart), and the sizes of what ships.

#include "bench/winwindow/Processes.h"
#include "bench/winwindow/Screen.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace solvane::bench {

using Json = nlohmann::ordered_json;

constexpr int kBootMs = 3000;      // the simulators' restart, as in bench/windows.sh
constexpr int kPingBootMs = 8000;  // pings answered this long before ADS is up
constexpr int kSilentMs = 5000;    // connections taken, nothing answered, after the restart
// Nothing answered and connects unanswered, from the stop request on: the
// download's connect waits out its bound on the window's thread.
constexpr int kSilentAfterStopMs = 25000;

// An update's row: the simulator's switches and restart time.
struct Row {
    const char* name;
    QStringList switches;
    int bootMs;
};
const std::vector<Row>& Rows();

class Bench {
public:
    Bench(Processes& processes, WindowsMade& made, const QString& scratch, const QString& folder,
          const std::filesystem::path& windowsBuild, const std::filesystem::path& linuxBuild);

    // Milliseconds from the launch to the window shown.
    double TimeStart(const std::filesystem::path& exe, const QString& title);

    // Ten starts of each, in pairs, taking turns at going first. A pair
    // during which other programs of the machine took more than a tenth of
    // it is taken again (up to twenty times in all): a start is tens of
    // milliseconds of work, and a build next door doubles it.
    Json Starts(const QString& prefix);

    // One update through the window, from the Update click to the result
    // page: its time, the title's colour, the probe's figures.
    Json Update(const std::string& kind, const std::string& name, const QStringList& switches, int bootMs,
                bool probe);

    static Json Sizes(const std::filesystem::path& windowsBuild);

private:
    Processes& processes_;
    WindowsMade& made_;
    QString scratch_, folder_, home_;
    std::filesystem::path wizardExe_, bareExe_, probeExe_, linuxWizard_, sim_;
    int base_ = 150;
    int sims_ = 0;
};

// A fault that did not strike makes its row meaningless, and so does a
// normal update that failed.
void CheckRow(const Json& figures);

}  // namespace solvane::bench
