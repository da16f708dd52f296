#include "platform/windows/SessionEnd.h"

#include "platform/InterruptionRules.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace solvane::platform::windows {

namespace {

namespace rules = interruption_rules;

std::atomic<HWND> g_window{nullptr};
constexpr UINT kSpanBegan = WM_APP + 1;
constexpr UINT kSpanEnded = WM_APP + 2;

LRESULT CALLBACK EndOfSessionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION: {
        // Refused while the instrument is stopped: the system would end this
        // process with it half updated. The user may still insist, and wants
        // to leave: nothing new starts. Agreed outside a span, the system may
        // end the process at any moment from now on: nothing new starts
        // either, so an update not yet at its stop request ends before it.
        const auto lock = interruption_mechanism::Lock();
        return rules::RefusedAndHeld() ? FALSE : TRUE;
    }
    case WM_ENDSESSION: {
        if (wParam == FALSE)
            return 0;
        // The session ends once this returns: outside a span the program
        // ends here; inside one (the person insisted) the answer waits until
        // the instrument runs again with its settings, as a console's close
        // does.
        std::unique_lock lock = interruption_mechanism::Lock();
        rules::Ending();
        WaitUntilNoSpan(lock);
        return 0;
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

void TellEndOfSessionWindow(bool spanOpen)
{
    if (const HWND window = g_window.load())
        ::PostMessageW(window, spanOpen ? kSpanBegan : kSpanEnded, 0, 0);
}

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
            const auto lock = interruption_mechanism::Lock();
            g_window = window;
            if (rules::SpanOpen())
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

}  // namespace solvane::platform::windows
