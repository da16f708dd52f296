#pragma once
// The process-wide progress window: the window that learns each step of a
// firmware download as WM_UPDATE_PROGRESS (wParam = step, lParam = 0).

#include "platform/Clock.h"
#include "platform/WindowMessages.h"

namespace solvane::firmware {

// Unset (null) at program start; only the thread that downloads sets it and
// posts to it. Whoever sets a window clears it before the window goes.
void SetProgressWindow(platform::WindowHandle window);
platform::WindowHandle ProgressWindow();

// Posts the step to the progress window, then serves the user meanwhile
// through the clock (on a window's clock: takes every waiting message of the
// calling thread off the queue and dispatches it), so the window keeps
// painting and answering while the download blocks. Does nothing at all,
// not even the serving, while no progress window is set.
void PostProgressStep(int step, platform::Clock& clock);

}  // namespace solvane::firmware
