#include "winwizard/InputGuard.h"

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

bool IsInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

}  // namespace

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
    // A move whose release went with them ends here.
    if (moving_ && (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0)
        EndMove();
    PageChanged();
    return true;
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
    // The mouse is ours while the window follows it.
    return moving_ && message.hwnd == window_ && message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST;
}

bool InputGuard::Take(UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_MOUSEMOVE:
        if (!moving_)
            return false;
        // A release the work swallowed ends the move at the next move.
        if ((wParam & MK_LBUTTON) == 0)
            EndMove();
        else
            FollowMouse();
        return true;
    case WM_LBUTTONUP:
    case WM_LBUTTONDOWN:  // its release was lost
        if (!moving_)
            return false;
        EndMove();
        return true;
    case WM_CAPTURECHANGED:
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

void InputGuard::BeginMove(POINT cursor)
{
    RECT frame;
    if (!GetWindowRect(window_, &frame))
        return;
    grab_ = POINT{cursor.x - frame.left, cursor.y - frame.top};
    SetCapture(window_);
    moving_ = GetCapture() == window_;
}

void InputGuard::FollowMouse()
{
    // Where the mouse was when this move was made, not where the window is
    // now (it may have moved since the message was queued).
    const DWORD at = GetMessagePos();
    const int x = static_cast<short>(LOWORD(at)), y = static_cast<short>(HIWORD(at));
    SetWindowPos(window_, nullptr, x - grab_.x, y - grab_.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void InputGuard::EndMove()
{
    moving_ = false;
    if (GetCapture() == window_)
        ReleaseCapture();
}

}  // namespace solvane::winwizard
