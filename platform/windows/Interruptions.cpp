// The Windows mechanism of the interruption rules (InterruptionRules.h): the
// console's Ctrl-C, Ctrl-Break and close, handled on a thread the system
// starts for each event, and the interruptions a worker's console's process
// passes on.

#include "platform/InterruptionRules.h"
#include "platform/Interruptions.h"
#include "platform/Output.h"

#include "platform/windows/Console.h"
#include "platform/windows/SessionEnd.h"
#include "platform/windows/Worker.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace solvane::platform {

namespace {

namespace rules = interruption_rules;

// The rules' lock: the handler's thread decides under it, and a span begins
// and ends under it.
std::mutex g_mutex;
std::condition_variable g_spanEnded;

// Raised as soon as an event's handler runs: a prompt whose read came back
// empty waits for it (SettleInterruptedRead).
HANDLE g_eventArrived = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

// The console's process of a worker: where its console's events go.
std::atomic<void (*)()> g_forward{nullptr};
// The worker: where the held notice goes.
std::atomic<void (*)(std::string_view)> g_say{nullptr};

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;  // log-off and shut-down: the system's default
    ::SetEvent(g_eventArrived);
    // The update runs in a worker, which decides; this process only shows it.
    if (const auto forward = g_forward.load()) {
        forward();
        return TRUE;
    }
    std::unique_lock lock = interruption_mechanism::Lock();
    rules::Interrupted(false);
    if (event == CTRL_CLOSE_EVENT) {
        // The system ends the process as soon as this returns: not before
        // the instrument runs again with its settings written back.
        windows::WaitUntilNoSpan(lock);
        windows::RestoreConsole();
    }
    return TRUE;
}

}  // namespace

namespace interruption_mechanism {

std::unique_lock<std::mutex> Lock()
{
    return std::unique_lock(g_mutex);
}

void Say(std::string_view notice)
{
    if (const auto say = g_say.load()) {
        say(notice);
        return;
    }
    // Said under the rules' lock: a console that takes nothing now (a person
    // selecting text in it) must not hold the update or the session's end.
    if (SayThroughStandardOutput(notice))
        return;
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    ::WriteFile(err, notice.data(), static_cast<DWORD>(notice.size()), &written, nullptr);
}

void End(const wchar_t* scratch)
{
    if (scratch != nullptr)
        ::DeleteFileW(scratch);
    windows::RestoreConsole();
    ::ExitProcess(static_cast<UINT>(kExitInterrupted));
}

void OutermostSpanBegan()
{
    windows::TellEndOfSessionWindow(true);
}

void OutermostSpanEnded()
{
    g_spanEnded.notify_all();
    windows::TellEndOfSessionWindow(false);
}

}  // namespace interruption_mechanism

void InstallInterruptionHandling()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SettleInterruptedRead()
{
    // Ctrl-C ends a console read at once, and its handler starts on another
    // thread a moment later; an empty read without one (end of input) waits
    // that moment in vain, once.
    if (::WaitForSingleObject(g_eventArrived, 1000) != WAIT_OBJECT_0)
        return;
    bool ending;
    {
        const auto lock = interruption_mechanism::Lock();
        ending = rules::WouldEnd();
    }
    if (ending)
        ::Sleep(INFINITE);  // the handler is ending the process with 130
}

namespace windows {

void PassInterruptionsTo(void (*forward)())
{
    g_forward = forward;
}

void Interrupt(bool quiet)
{
    ::SetEvent(g_eventArrived);
    const auto lock = interruption_mechanism::Lock();
    rules::Interrupted(quiet);
}

void SayNoticeThrough(void (*say)(std::string_view))
{
    g_say = say;
}

void WaitUntilNoSpan(std::unique_lock<std::mutex>& lock)
{
    g_spanEnded.wait(lock, [] { return !rules::SpanOpen(); });
}

namespace test_hooks {
BOOL ConsoleEvent(DWORD event)
{
    return OnConsoleEvent(event);
}
}  // namespace test_hooks

}  // namespace windows

}  // namespace solvane::platform
