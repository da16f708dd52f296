#include "platform/Interruptions.h"

#include "platform/windows/Console.h"
#include "platform/windows/Worker.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

// The console's process of a worker: where its console's events go.
std::atomic<void (*)()> g_forward{nullptr};
// The worker: where the held notice goes.
std::atomic<void (*)(std::string_view)> g_say{nullptr};
// The worker's hidden window, told when the outermost span begins and ends.
std::atomic<HWND> g_window{nullptr};
constexpr UINT kSpanBegan = WM_APP + 1;
constexpr UINT kSpanEnded = WM_APP + 2;

void SayHeldOnce()
{
    if (g_noticeGiven.exchange(true))
        return;
    if (const auto say = g_say.load()) {
        say(g_notice);
        return;
    }
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    ::WriteFile(err, g_notice.data(), static_cast<DWORD>(g_notice.size()), &written, nullptr);
}

// Outside a span the program ends here with 130: nothing on an instrument
// was changed. Otherwise the interruption is held.
void EndOrHold(std::unique_lock<std::mutex>& lock, bool quiet)
{
    (void)lock;
    if (g_spans == 0 && !g_held) {
        if (!g_scratch.empty())
            ::DeleteFileW(g_scratch.c_str());
        windows::RestoreConsole();
        ::ExitProcess(static_cast<UINT>(kExitInterrupted));
    }
    g_held = true;
    if (!quiet)
        SayHeldOnce();
}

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
    std::unique_lock lock(g_mutex);
    EndOrHold(lock, false);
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
    if (g_spans++ == 0) {
        g_notice = notice_;
        if (const HWND window = g_window.load())
            ::PostMessageW(window, kSpanBegan, 0, 0);
    }
}

CriticalSpan::~CriticalSpan()
{
    std::lock_guard lock(g_mutex);
    if (--g_spans == 0) {
        g_notice = kHeldNotice;
        g_spanEnded.notify_all();
        if (const HWND window = g_window.load())
            ::PostMessageW(window, kSpanEnded, 0, 0);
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

namespace windows {

void PassInterruptionsTo(void (*forward)())
{
    g_forward = forward;
}

void Interrupt(bool quiet)
{
    ::SetEvent(g_eventArrived);
    std::unique_lock lock(g_mutex);
    EndOrHold(lock, quiet);
}

void SayNoticeThrough(void (*say)(std::string_view))
{
    g_say = say;
}

namespace {

LRESULT CALLBACK EndOfSessionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION: {
        // Refused while the instrument is stopped: the system would end this
        // process with it half updated. The user may still insist.
        std::unique_lock lock(g_mutex);
        if (g_spans == 0)
            return TRUE;
        g_held = true;  // the user wants to leave: nothing new starts
        return FALSE;
    }
    case kSpanBegan:
        ::ShutdownBlockReasonCreate(window, L"Solvane firmware update in progress: the instrument is stopped "
                                            L"until its update has finished. Do not switch anything off.");
        return 0;
    case kSpanEnded:
        ::ShutdownBlockReasonDestroy(window);
        return 0;
    default: return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

void HoldBackEndOfSession(bool waitForTheWindow)
{
    // Waited for, the window is there before anything can begin; not waited
    // for, it is made beside the caller's own start (a span that begins
    // first is taken up once it is there).
    // The event is shared with the thread: after a wait that timed out it may
    // still be set there, so whichever of the two lets go last closes it.
    std::shared_ptr<void> made;
    if (waitForTheWindow)
        if (const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); event != nullptr)
            made.reset(event, ::CloseHandle);
    std::thread([made] {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = EndOfSessionProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = L"SolvaneFirmwareUpdateWorker";
        ::RegisterClassW(&windowClass);
        // A top-level window, never shown: a message-only window is not
        // asked whether the session may end.
        const HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"Solvane firmware update",
                                              WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        if (window != nullptr) {
            std::lock_guard lock(g_mutex);
            g_window = window;
            if (g_spans > 0)
                ::PostMessageW(window, kSpanBegan, 0, 0);
        }
        if (made != nullptr)
            ::SetEvent(made.get());
        if (window == nullptr)
            return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }).detach();
    if (made != nullptr)
        ::WaitForSingleObject(made.get(), 5000);
}

HWND EndOfSessionWindow()
{
    return g_window.load();
}

namespace test_hooks {
BOOL ConsoleEvent(DWORD event)
{
    return OnConsoleEvent(event);
}
}  // namespace test_hooks

}  // namespace windows

namespace test_hooks {
void ForgetHeldInterruption()
{
    g_held = false;
    g_noticeGiven = false;
}
}  // namespace test_hooks

}  // namespace solvane::platform
