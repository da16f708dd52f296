#pragma once
// The processes a run starts, all ended when it ends (also on a failure or
// an interruption): the programs, the Wine prefix with its server, and the
// Linux simulators.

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
inline const QString kWineServer = QStringLiteral("/usr/lib/wine/wineserver64");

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

// A Wine prefix of this run's own in the scratch folder, with its server
// kept for every program: the first program of a prefix sets the session
// up, which is not what is measured. Ended (-k, then waited for) at the end.
class WinePrefix {
public:
    explicit WinePrefix(const QString& path);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;
    const QString& Path() const { return path_; }

private:
    QString path_;
    bool started_ = false;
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
