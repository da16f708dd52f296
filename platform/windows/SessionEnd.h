#pragma once
// A log-off or shut-down held back while the instrument is stopped: the
// worker of an update and the window program keep a hidden top-level window
// that Windows asks whether the session may end.

#include <windows.h>

#include <mutex>

namespace solvane::platform::windows {

// A hidden top-level window on a thread of its own refuses a log-off or
// shut-down while a critical span lasts, naming the update as the reason,
// and lets one through outside it. Returns once the window is made, unless
// told not to wait for it.
void HoldBackEndOfSession(bool waitForTheWindow = true);

// The hidden window's handle, once it is made (tests).
HWND EndOfSessionWindow();

// The outermost critical span began or ended (from the interruption
// handling, with its lock held): the window names the update as the reason
// or stops naming it.
void TellEndOfSessionWindow(bool spanOpen);

// With the interruption rules' lock held: waits until no critical span is
// open (Interruptions.cpp).
void WaitUntilNoSpan(std::unique_lock<std::mutex>& lock);

}  // namespace solvane::platform::windows
