/*
 * Starts programs, keeps each in one owning list and ends them newest first when the list's owner
 * goes. The reference Start hands out stays valid until End drops the entry, since the list holds
 * pointers and its growth moves no process. Sim borrows such a process and reads its words back
 * from the output file. WinePrefix changes this program's own environment, which programs started
 * later without one of their own inherit.
 */
#include "bench/winwindow/Processes.h"

#include "bench/winwindow/Machine.h"
#include "bench/winwindow/Run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace std::chrono_literals;

namespace solvane::bench {

Processes::~Processes()
{
    // End removes the entry it is given, which is what brings this loop to its end.
    while (!all_.empty())
        End(*all_.back(), 3s);
}

QProcess& Processes::Start(const QString& program, const QStringList& arguments, bool pipes,
                           const QString& outputFile, const std::optional<QProcessEnvironment>& env)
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
    // A program that fails to start is not in the list yet: the throw destroys it with the local
    // pointer.
    if (!p->waitForStarted(30'000))
        throw Failure("cannot start " + Str(program) + ": " + Str(p->errorString()));
    all_.push_back(std::move(p));
    return *all_.back();
}

void Processes::End(QProcess& p, std::chrono::milliseconds grace)
{
    if (p.state() != QProcess::NotRunning) {
        p.terminate();
        if (!p.waitForFinished(static_cast<int>(grace.count()))) {
            p.kill();
            p.waitForFinished(-1);
        }
    }
    // This destroys the QProcess, so the caller's reference is dead from here on.
    std::erase_if(all_, [&](const auto& q) { return q.get() == &p; });
}

std::set<long long> Processes::Pids() const
{
    std::set<long long> pids;
    // processId() is 0 for a program that is not running.
    for (const auto& p : all_)
        if (p->processId() > 0)
            pids.insert(p->processId());
    return pids;
}

WinePrefix::WinePrefix() : prefix_({.user = {}, .display = true})
{
    if (!prefix_.Ready())
        throw Failure("no Wine prefix: " + prefix_.Why());
    for (const auto& [name, value] : prefix_.Environment()) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void WaitUntilQuiet(double limit, double busyPct)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(limit);
    while (Clock::now() < deadline) {
        Check();
        const auto before = CpuTimes();
        Sleep(1s);
        // A sample takes a full second and the limit is looked at between samples. Running out of
        // time is reported, not thrown.
        if (BusySince(before) < busyPct)
            return;
    }
    Say("the machine stayed busy for " + std::to_string(static_cast<int>(limit)) +
        " s; timing the starts all the same");
}

Sim::Sim(Processes& processes, const QString& program, const QString& address, const QStringList& switches,
         const QString& outputFile)
    : processes_(processes), address_(address), output_(outputFile)
{
    process_ = &processes.Start(program, QStringList{"--address", address} + switches, false, outputFile);
    // If this wait throws, ~Sim does not run; the process is still in the Processes list, which
    // ends it.
    WaitFor("solvane-sim: controller", 10);
}

std::string Sim::Said() const
{
    std::ifstream in(output_.toStdString(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Sim::WaitFor(const std::string& text, double seconds)
{
    WaitUntil([&] { return Said().find(text) != std::string::npos; }, seconds, [&] {
        return "the simulator at " + Str(address_) + " did not say '" + text + "': " + Said();
    });
}

void Sim::Stop()
{
    // The destructor comes here again after an explicit Stop; the null pointer makes that second
    // call do nothing.
    if (process_ != nullptr)
        processes_.End(*process_);
    process_ = nullptr;
}

}  // namespace solvane::bench
