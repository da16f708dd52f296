#pragma once
// Ctrl-C, a closed terminal and a request to end (SIGINT, SIGHUP, SIGTERM on
// Linux; Ctrl-C, Ctrl-Break and the console's close on Windows) while the
// program works on an instrument. Outside a critical span they end the
// program at once with status 130: nothing on the instrument was changed.
// Inside one they are held: the program says once that it finishes first,
// finishes, and ends with the update's own status. An instrument is never
// left stopped by the program's own exit.
//
// Writing to a terminal or pipe that has gone never ends the program either.

#include <filesystem>
#include <memory>
#include <string_view>

namespace solvane::platform {

// Once, at program start, before any thread is made.
void InstallInterruptionHandling();

inline constexpr int kExitInterrupted = 130;

// From the stop request until the controller runs again and the settings
// are written back. Spans nest (a count); on the thread that runs the update.
// What is said, once, when an interruption is held (standard error).
inline constexpr std::string_view kHeldNotice =
    "fwupdate: interrupted; the instrument is in the middle of its update, so this program finishes it first "
    "(do not switch anything off).\n";

class CriticalSpan {
public:
    // notice: what the outermost span says when it holds an interruption;
    // it lives as long as the span.
    explicit CriticalSpan(std::string_view notice = kHeldNotice);
    ~CriticalSpan();
    CriticalSpan(const CriticalSpan&) = delete;
    CriticalSpan& operator=(const CriticalSpan&) = delete;

private:
    std::string_view notice_;
};

// Whether an interruption arrived and was held; the program ends as soon as
// what it was finishing is done, and starts nothing new. Once one is held,
// every later one is held too: the program is already on its way out, and
// what it still has to record and report must not be cut off.
bool InterruptionHeld();

// A span handed on: the update opens it at the stop request and gives it to
// its front-end with the outcome, which lets it go once the outcome is
// recorded and reported.
using HeldSpan = std::shared_ptr<const CriticalSpan>;

// A file that exists only for a moment (the new text of a file replaced in
// one step): an interruption that ends the program while it exists removes
// it. One at a time, on the thread that writes it.
class ScratchFile {
public:
    explicit ScratchFile(const std::filesystem::path& path);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
};

// An answer read at a prompt came back empty: when that was an interruption
// on its way (Ctrl-C at the console on Windows, whose handler runs on a
// thread of its own), the program ends through it here instead of taking the
// empty answer for a "no".
void SettleInterruptedRead();

namespace test_hooks {
// Forgets a held interruption, for tests that run several updates.
void ForgetHeldInterruption();
}  // namespace test_hooks

}  // namespace solvane::platform
