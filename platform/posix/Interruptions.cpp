// The POSIX mechanism of the interruption rules (InterruptionRules.h):
// SIGINT, SIGHUP and SIGTERM handled on the interrupted thread, SIGPIPE
// ignored.

#include "platform/InterruptionRules.h"
#include "platform/Interruptions.h"
#include "platform/Output.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace solvane::platform {

namespace {

extern "C" void OnInterruption(int)
{
    // The interrupted code may be about to read errno (a receive's time-out).
    const int savedErrno = errno;
    interruption_rules::Interrupted(false);
    errno = savedErrno;
}

}  // namespace

namespace interruption_mechanism {

// The handler runs between two instructions of the thread it interrupts: a
// lock there could be held by that very thread.
std::unique_lock<std::mutex> Lock()
{
    return {};
}

void Say(std::string_view notice)
{
    // Written by the output's own thread where there is one: a terminal that
    // takes nothing now (Ctrl-S) would hold the update right here.
    if (SayThroughStandardOutput(notice))
        return;
    // Standard error may be a terminal that is gone: said if it can be.
    const ssize_t ignored = ::write(STDERR_FILENO, notice.data(), notice.size());
    (void)ignored;
}

void End(const char* scratch)
{
    if (scratch != nullptr)
        ::unlink(scratch);
    ::_exit(kExitInterrupted);
}

void OutermostSpanBegan() {}
void OutermostSpanEnded() {}

}  // namespace interruption_mechanism

void InstallInterruptionHandling()
{
    // A write to a closed pipe or terminal fails with an error instead of
    // ending the program in the middle of an update.
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = OnInterruption;
    sigemptyset(&action.sa_mask);
    // Blocking calls of the update go on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        struct sigaction before{};
        ::sigaction(signal, nullptr, &before);
        // A program started to ignore Ctrl-C or hang-ups (a background job,
        // nohup) keeps ignoring them.
        if (signal != SIGTERM && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// A signal's handler runs on the reading thread before the read returns.
void SettleInterruptedRead() {}

}  // namespace solvane::platform
