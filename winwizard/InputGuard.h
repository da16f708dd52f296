#pragma once
// A person's input while the wizard works on the window's thread
// (connecting, updating), on Windows' messages, as wizard/InputGuard does on
// Qt's events:
// - while it works, input to the window is dropped; Escape, Alt+F4 and the
//   close box ask to close, which waits for the end;
// - input that waited through the work is dropped when it ends;
// - a key held across a page change (or a box coming up) acts no more until
//   let go (dialog::HeldKeys), in the window and in its boxes' own loops
//   (a WH_MSGFILTER hook);
// - nothing may start one of Windows' own modal loops (moving by the frame,
//   the window menu), which would hold the work inside it: the window moves
//   itself instead, by the mouse (its logical left button) or a finger or
//   pen (pointer messages), its grab point kept in the window's proportions
//   when it comes onto a monitor of another scale;
// - pointer, touch and gesture messages are input as the mouse's are.

#include "dialog/HeldKeys.h"

#include <windows.h>

#include <functional>
#include <utility>

namespace solvane::winwizard {

class InputGuard {
public:
    // closeRequested: a close was asked for while working.
    explicit InputGuard(std::function<void()> closeRequested) : closeRequested_(std::move(closeRequested)) {}
    ~InputGuard();
    InputGuard(const InputGuard&) = delete;
    InputGuard& operator=(const InputGuard&) = delete;

    // Keys reach the dialog's and its boxes' own loops through the filter:
    // set on this thread before the dialog starts.
    void InstallFilter();
    // The dialog, once it exists.
    void Attach(HWND window) { window_ = window; }

    // Work on the window's thread begins or ends (they nest). End is true
    // when the outermost ended.
    void Begin() { ++depth_; }
    bool End();
    bool Working() const { return depth_ > 0; }
    // A page came, or a box: keys down now act no more until let go.
    void PageChanged() { keys_.PageChanged(); }

    // Whether the pump lets this message through.
    bool Admit(const MSG& message);
    // The window's own messages that are the guard's (its own move, the
    // refused modal loops); true when taken.
    bool Take(UINT message, WPARAM wParam);

    // What the guard asks of Windows, for tests: the buttons' physical
    // state, the system's metrics (swapped buttons), where the last message
    // put the mouse and whether a pointer is still down. nullptr: Windows'
    // own.
    struct System {
        SHORT(WINAPI* asyncKeyState)(int key);
        int(WINAPI* systemMetrics)(int index);
        DWORD(WINAPI* messagePos)();
        bool (*pointerInContact)(UINT32 pointer);
    };
    static void UseSystem(const System* system);

private:
    // Follows the keys of this thread's windows; true when this key message
    // is a held-over key's, to be dropped.
    bool HeldOver(const MSG& message);
    static LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam);

    // While working the window moves itself: Windows' own move (and menu)
    // loop would run the rest of the update inside it, standing still for
    // as long as the button is held. The mouse is captured from the press
    // on the title bar until it is let go.
    void BeginMove(POINT cursor, UINT32 pointer = 0);
    void FollowMouse();
    void Follow(POINT at);
    void EndMove();
    // Whether what moves the window is still pressed: the mouse's logical
    // left button, or the pointer still in contact.
    bool StillPressed() const;
    // A pointer's, touch's or gesture's message while working; false: refused.
    bool AdmitPointer(const MSG& message);

    std::function<void()> closeRequested_;
    HWND window_ = nullptr;
    int depth_ = 0;
    dialog::HeldKeys keys_;
    HHOOK filter_ = nullptr;
    bool moving_ = false;
    // Where the window was taken, in parts of its width and height: the
    // same place on the window once a monitor of another scale resizes it.
    double grabX_ = 0, grabY_ = 0;
    UINT32 pointer_ = 0;  // the pointer that moves it; 0: the mouse
};

}  // namespace solvane::winwizard
