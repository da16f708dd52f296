#pragma once
// The process-wide progress window: the window that learns each step of a
// firmware download as WM_UPDATE_PROGRESS (wParam = step, lParam = 0).

#include "platform/WindowMessages.h"

namespace solvane::firmware {

// Unset (null) at program start. A window that is destroyed unsets itself,
// so no step is ever posted to a window that no longer exists.
void SetProgressWindow(platform::WindowHandle window);
platform::WindowHandle ProgressWindow();

// Posts the step to the progress window, then takes every waiting message of
// the calling thread off the queue and dispatches it, so the window keeps
// painting and answering while the download blocks. Does nothing at all,
// not even the draining, while no progress window is set.
void PostProgressStep(int step);

}  // namespace solvane::firmware
