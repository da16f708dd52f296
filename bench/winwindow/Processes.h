#pragma once
// The processes a run starts, all ended when it ends (also on a failure or
// an interruption): the programs, the Wine prefix with its server, and the
// Linux simulators.

#include "tests/support/WinePrefix.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace solvane::bench {

inline const QString kWine = QStringLiteral("/usr/lib/wine/wine64");

class Processes {
public:
    ~Processes();

    // Started in a session of its own: an interruption at the terminal
    // reaches this program, which ends them in order. Its output goes to
    // outputFile, or nowhere; with pipes, standard input and output are
    // the caller's to use.
    QProcess& Start(const QString& program, const QStringList& arguments, bool pipes = false,
                    const QString& outputFile = {}, const std::optional<QProcessEnvironment>& env = std::nullopt);

    // The process alone, not its group: a Windows program may have started
    // the session's own Wine processes (the desktop), which the Wine server
    // ends at the end.
    void End(QProcess& p, std::chrono::milliseconds grace = std::chrono::seconds(5));

    std::set<long long> Pids() const;

private:
    std::vector<std::unique_ptr<QProcess>> all_;
};

// The run's Wine prefix (tests/support/WinePrefix.h), its server kept for
// every program: the first program of a prefix sets the session up, which
// is not what is measured. Everything this program starts from here on runs
// in it; its server is ended and waited for, and its folder removed, at the
// end.
class WinePrefix {
public:
    WinePrefix();
    std::string Path() const { return prefix_.Path().string(); }

private:
    test::WinePrefix prefix_;
};

// Waits (up to limit) for a second in which the machine's cores were busy
// less than busyPct of the time: starts are timed in tens of milliseconds,
// and a build next door doubles them.
void WaitUntilQuiet(double limit = 60, double busyPct = 25);

// A Linux solvane-sim on an address of its own; what it said is kept.
class Sim {
public:
    Sim(Processes& processes, const QString& program, const QString& address, const QStringList& switches,
        const QString& outputFile);
    ~Sim() { Stop(); }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;
    const QString& Address() const { return address_; }
    std::string Said() const;
    void WaitFor(const std::string& text, double seconds);
    void Stop();

private:
    Processes& processes_;
    QString address_;
    QString output_;
    QProcess* process_ = nullptr;
};

}  // namespace solvane::bench
