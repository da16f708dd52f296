#include "winwizard/InputGuard.h"

#include "platform/windows/SystemLibrary.h"

#include <windowsx.h>

#include <algorithm>
#include <atomic>

namespace solvane::winwizard {

namespace {

// The guard whose message filter this thread runs.
thread_local InputGuard* t_filterOwner = nullptr;

// What the task bar sends for the window menu at the mouse (Windows' own,
// not in its headers).
constexpr UINT kPopUpWindowMenu = 0x0313;


bool IsKey(UINT message)
{
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP || message == WM_SYSKEYUP;
}

// A finger's or pen's (Windows 8 on), a touch window's and a gesture's
// messages; without a handler of ours the default one turns them into
// mouse messages, a held caption button's tracking loop among them.
bool IsPointer(UINT message)
{
    return (message >= WM_NCPOINTERUPDATE && message <= WM_POINTERROUTEDRELEASED) || message == WM_TOUCH ||
           message == WM_GESTURE;
}

bool IsInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || IsPointer(message);
}

// A touch's and a gesture's message carry a handle that whoever does not
// pass them to the default handling closes (Windows 7 on; Wine has neither).
void CloseInputHandle(const MSG& message)
{
    using Close = BOOL(WINAPI*)(HANDLE);
    static const auto closeTouch = platform::windows::SystemFunctionAs<Close>(L"user32.dll", "CloseTouchInputHandle");
    static const auto closeGesture = platform::windows::SystemFunctionAs<Close>(L"user32.dll", "CloseGestureInfoHandle");
    const Close close = message.message == WM_TOUCH     ? closeTouch
                        : message.message == WM_GESTURE ? closeGesture
                                                        : nullptr;
    if (close != nullptr)
        close(reinterpret_cast<HANDLE>(message.lParam));
}

// Whether a pointer is still down (Windows 8 on); false where Windows has
// no pointers.
bool PointerInContact(UINT32 pointer)
{
    using Info = BOOL(WINAPI*)(UINT32, POINTER_INFO*);
    static const auto info = platform::windows::SystemFunctionAs<Info>(L"user32.dll", "GetPointerInfo");
    POINTER_INFO state{};
    return info != nullptr && info(pointer, &state) && (state.pointerFlags & POINTER_FLAG_INCONTACT) != 0;
}

constexpr InputGuard::System kWindowsOwn{GetAsyncKeyState, GetSystemMetrics, GetMessagePos, PointerInContact};
std::atomic<const InputGuard::System*> g_system{&kWindowsOwn};

}  // namespace

void InputGuard::UseSystem(const System* system)
{
    g_system = system != nullptr ? system : &kWindowsOwn;
}

InputGuard::~InputGuard()
{
    if (filter_ != nullptr)
        UnhookWindowsHookEx(filter_);
    if (t_filterOwner == this)
        t_filterOwner = nullptr;
}

void InputGuard::InstallFilter()
{
    t_filterOwner = this;
    filter_ = SetWindowsHookExW(WH_MSGFILTER, &InputGuard::MessageFilter, nullptr, GetCurrentThreadId());
}

bool InputGuard::End()
{
    if (--depth_ > 0)
        return false;
    // Input that waited through the work was meant for the page that was
    // shown when it came, not for this one. Keys are followed on their way
    // out, so one let go meanwhile is not taken for still held.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        HeldOver(message);
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    // Pointers, touches and gestures likewise.
    while (PeekMessageW(&message, nullptr, WM_NCPOINTERUPDATE, WM_POINTERROUTEDRELEASED, PM_REMOVE)) {
    }
    for (const UINT handled : {WM_TOUCH, WM_GESTURE})
        while (PeekMessageW(&message, nullptr, handled, handled, PM_REMOVE))
            CloseInputHandle(message);
    // A move whose release went with them ends here.
    if (moving_ && !StillPressed())
        EndMove();
    PageChanged();
    return true;
}

bool InputGuard::StillPressed() const
{
    if (pointer_ != 0)
        return g_system.load()->pointerInContact(pointer_);
    // The physical buttons' state: with the buttons swapped (a left-handed
    // mouse) the logical left button is the physical right one.
    const System& system = *g_system.load();
    const int left = system.systemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
    return (system.asyncKeyState(left) & 0x8000) != 0;
}

bool InputGuard::HeldOver(const MSG& message)
{
    if (!IsKey(message.message))
        return false;
    const int key = static_cast<int>(message.wParam);
    if (message.message == WM_KEYUP || message.message == WM_SYSKEYUP)
        return keys_.Release(key, false);
    // Bit 30: the key was down before this message, a held key's repeat.
    return keys_.Press(key, (message.lParam & (1L << 30)) != 0);
}

LRESULT CALLBACK InputGuard::MessageFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if (code >= 0 && lParam != 0) {
        const auto& message = *reinterpret_cast<const MSG*>(lParam);
        // The hook is this thread's, set by the one window of it; another
        // top-level window of the thread (a box of Windows' own) may keep
        // anything in its DWLP_USER, so that is never read.
        InputGuard* self = t_filterOwner;
        const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOTOWNER) : nullptr;
        if (self != nullptr && root != nullptr && self->window_ == root && self->HeldOver(message))
            return TRUE;  // taken: the loop does nothing more with it
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool InputGuard::Admit(const MSG& message)
{
    // Keys are followed working or not, in the window and in its boxes.
    if (HeldOver(message))
        return false;
    // A finger that took the window while it worked moves it until lifted,
    // as the mouse does (Take).
    if (moving_ && pointer_ != 0 && message.hwnd == window_ && IsPointer(message.message))
        return AdmitPointer(message);
    if (!Working())
        return true;
    const bool ours = message.hwnd == window_ || (message.hwnd != nullptr && IsChild(window_, message.hwnd));
    if (!ours || !IsInput(message.message))
        return true;
    // Escape and Alt+F4 ask to close: the update finishes first. With the
    // focused button disabled no control has the focus, and Windows gives
    // every key to the active window as a system key (Alt: bit 29).
    const bool keyDown = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    if (keyDown && (message.wParam == VK_ESCAPE || (message.wParam == VK_F4 && (message.lParam & (1 << 29)) != 0)))
        closeRequested_();
    // The close box and moving the window by its title bar still work, but
    // not through the frame's default handling, which would hold the update
    // in a loop of its own until the button is let go: a press on the title
    // bar starts our own move, one on the close box asks to close as the
    // close box does. The window's icon and its menu are refused.
    if (message.message == WM_NCLBUTTONDOWN) {
        if (message.wParam == HTCAPTION)
            BeginMove(message.pt);
        else if (message.wParam == HTCLOSE)
            closeRequested_();
        return false;
    }
    if (IsPointer(message.message))
        return AdmitPointer(message);
    // The mouse is ours while the window follows it.
    return moving_ && pointer_ == 0 && message.hwnd == window_ && message.message >= WM_MOUSEFIRST &&
           message.message <= WM_MOUSELAST;
}

bool InputGuard::AdmitPointer(const MSG& message)
{
    // The same exceptions as the mouse's: a finger or pen on the title bar
    // moves the window (followed here, from the pointer's own messages), one
    // on the close box asks to close.
    const UINT32 pointer = GET_POINTERID_WPARAM(message.wParam);
    const POINT at{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    switch (message.message) {
    case WM_NCPOINTERDOWN:
        if (HIWORD(message.wParam) == HTCAPTION)
            BeginMove(at, pointer);
        else if (HIWORD(message.wParam) == HTCLOSE)
            closeRequested_();
        break;
    case WM_NCPOINTERUPDATE:
    case WM_POINTERUPDATE:
        if (moving_ && pointer == pointer_) {
            if (IS_POINTER_INCONTACT_WPARAM(message.wParam))
                Follow(at);
            else
                EndMove();
        }
        break;
    case WM_NCPOINTERUP:
    case WM_POINTERUP:
    case WM_POINTERCAPTURECHANGED:
        if (moving_ && pointer == pointer_)
            EndMove();
        break;
    default: CloseInputHandle(message); break;
    }
    return false;
}

bool InputGuard::Take(UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
        if (!moving_ || pointer_ != 0)
            return false;
        // A release the work swallowed ends the move at the next move.
        if ((wParam & MK_LBUTTON) == 0)
            EndMove();
        else
            FollowMouse();
        return true;
    case WM_LBUTTONUP:
    case WM_LBUTTONDOWN:  // its release was lost
        if (!moving_ || pointer_ != 0)
            return false;
        EndMove();
        return true;
    case WM_CAPTURECHANGED:
        // The mouse's capture: a pointer's move goes on.
        if (pointer_ == 0)
            moving_ = false;
        return false;
    case WM_SYSCOMMAND:
        // While working, nothing may start one of Windows' own loops on this
        // thread, whoever asks (the task bar's window menu sends these):
        // moving or sizing by the frame, the window menu by mouse or key.
        if (Working()) {
            switch (wParam & 0xFFF0) {
            case SC_MOVE:
            case SC_SIZE:
            case SC_KEYMENU:
            case SC_MOUSEMENU:
                return true;
            default:
                return false;
            }
        }
        return false;
    case WM_CONTEXTMENU:
    case kPopUpWindowMenu:
        // The window menu at the mouse: its own loop as well.
        return Working();
    default:
        return false;
    }
}

void InputGuard::BeginMove(POINT cursor, UINT32 pointer)
{
    RECT frame;
    if (!GetWindowRect(window_, &frame) || frame.right <= frame.left || frame.bottom <= frame.top)
        return;
    grabX_ = static_cast<double>(cursor.x - frame.left) / (frame.right - frame.left);
    grabY_ = static_cast<double>(cursor.y - frame.top) / (frame.bottom - frame.top);
    pointer_ = pointer;
    // A pointer is the window's while it is down on it; the mouse is
    // captured.
    if (pointer != 0) {
        moving_ = true;
        return;
    }
    SetCapture(window_);
    moving_ = GetCapture() == window_;
}

void InputGuard::FollowMouse()
{
    // Where the mouse was when this move was made, not where the window is
    // now (it may have moved since the message was queued).
    const DWORD at = g_system.load()->messagePos();
    Follow(POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))});
}

void InputGuard::Follow(POINT at)
{
    // The grab point stays on a monitor's work area, so the title bar can
    // always be taken again (not under the task bar, nor off the desktop).
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        at.x = std::clamp(at.x, work.left, std::max(work.left, work.right - 1));
        at.y = std::clamp(at.y, work.top, std::max(work.top, work.bottom - 1));
    }
    // In the window's own proportions: on a monitor of another scale the
    // window has another size, and the point taken is the same on it.
    RECT frame;
    if (!GetWindowRect(window_, &frame))
        return;
    const int x = at.x - static_cast<int>(grabX_ * (frame.right - frame.left) + 0.5);
    const int y = at.y - static_cast<int>(grabY_ * (frame.bottom - frame.top) + 0.5);
    SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InputGuard::EndMove()
{
    const bool mouse = pointer_ == 0;
    moving_ = false;
    pointer_ = 0;
    if (mouse && GetCapture() == window_)
        ReleaseCapture();
}

}  // namespace solvane::winwizard
