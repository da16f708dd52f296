#pragma once
// What every step of a run shares: its clock, its failure, its end request,
// its waits (each with a limit, failing loudly) and what it says.

#include <QString>

#include <chrono>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

namespace solvane::bench {

using Clock = std::chrono::steady_clock;

// Seconds since from.
double Since(Clock::time_point from);

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An end request or the run's own limit (the signal's number): every wait
// ends the run through its clean-up, as a failure does.
extern volatile std::sig_atomic_t g_signal;
// Throws the Failure the signal asks for, if one came.
void Check();

// A step with its time since the start, with WINWINDOW_VERBOSE=1.
void Log(const std::string& text);
// A line for whoever runs the benchmark.
void Say(const std::string& text);
void Sleep(std::chrono::duration<double> d);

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

// A wait's message that is known beforehand.
std::function<std::string()> Text(std::string s);
std::string Str(const QString& s);

}  // namespace solvane::bench
