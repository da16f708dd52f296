#include "platform/Interruptions.h"

#include "platform/windows/Console.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace solvane::platform {

namespace {

std::mutex g_mutex;
std::condition_variable g_spanEnded;
int g_spans = 0;  // under g_mutex
std::atomic<bool> g_held{false};
std::atomic<bool> g_noticeGiven{false};
std::string_view g_notice = kHeldNotice;  // under g_mutex: the outermost span's

// Raised as soon as an event's handler runs: a prompt whose read came back
// empty waits for it (SettleInterruptedRead).
HANDLE g_eventArrived = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

// The scratch file to remove when the program ends here (under g_mutex).
std::wstring g_scratch;

void SayHeldOnce()
{
    if (g_noticeGiven.exchange(true))
        return;
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    ::WriteFile(err, g_notice.data(), static_cast<DWORD>(g_notice.size()), &written, nullptr);
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;  // log-off and shut-down: the system's default
    ::SetEvent(g_eventArrived);
    std::unique_lock lock(g_mutex);
    if (g_spans == 0 && !g_held) {
        // Nothing on an instrument was changed.
        if (!g_scratch.empty())
            ::DeleteFileW(g_scratch.c_str());
        windows::RestoreConsole();
        ::ExitProcess(static_cast<UINT>(kExitInterrupted));
    }
    g_held = true;
    SayHeldOnce();
    if (event == CTRL_CLOSE_EVENT) {
        // The system ends the process as soon as this returns: not before
        // the instrument runs again with its settings written back.
        g_spanEnded.wait(lock, [] { return g_spans == 0; });
        windows::RestoreConsole();
    }
    return TRUE;
}

}  // namespace

void InstallInterruptionHandling()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

CriticalSpan::CriticalSpan(std::string_view notice) : notice_(notice)
{
    std::lock_guard lock(g_mutex);
    if (g_spans++ == 0)
        g_notice = notice_;
}

CriticalSpan::~CriticalSpan()
{
    std::lock_guard lock(g_mutex);
    if (--g_spans == 0) {
        g_notice = kHeldNotice;
        g_spanEnded.notify_all();
    }
}

bool InterruptionHeld()
{
    return g_held.load();
}

ScratchFile::ScratchFile(const std::filesystem::path& path)
{
    std::lock_guard lock(g_mutex);
    g_scratch = path.wstring();
}

ScratchFile::~ScratchFile()
{
    std::lock_guard lock(g_mutex);
    g_scratch.clear();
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
        std::lock_guard lock(g_mutex);
        ending = g_spans == 0 && !g_held;
    }
    if (ending)
        ::Sleep(INFINITE);  // the handler is ending the process with 130
}

namespace test_hooks {
void ForgetHeldInterruption()
{
    g_held = false;
    g_noticeGiven = false;
}
}  // namespace test_hooks

}  // namespace solvane::platform
