/*
 * Keeps the run's clock and turns a signal number found in g_signal into a Failure, thrown at the
 * next Check(), so that a run is ended by ordinary unwinding and its destructors.
 */
#include "bench/winwindow/Run.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace solvane::bench {

namespace {
const Clock::time_point kT0 = Clock::now();
}  // namespace

volatile std::sig_atomic_t g_signal = 0;

double Since(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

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

std::function<std::string()> Text(std::string s)
{
    // The text is held by copy, since a wait may ask for it after the caller's string is gone.
    return [s] { return s; };
}

std::string Str(const QString& s)
{
    return s.toStdString();
}

}  // namespace solvane::bench
