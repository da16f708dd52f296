/*
 * Keeps one window handle for the whole process and posts download steps to it, serving the clock
 * after each post.
 */
#include "firmware/ProgressWindow.h"

namespace solvane::firmware {

namespace {
platform::WindowHandle& Window()
{
    static platform::WindowHandle window = nullptr;
    return window;
}
}  // namespace

void SetProgressWindow(platform::WindowHandle window)
{
    Window() = window;
}

platform::WindowHandle ProgressWindow()
{
    return Window();
}

void PostProgressStep(int step, platform::Clock& clock)
{
    platform::WindowHandle window = Window();
    if (window == nullptr)
        return;
    platform::PostWindowMessage(window, platform::WM_UPDATE_PROGRESS, step, 0);
    // Comes after the post, so a window's clock can dispatch this very step.
    clock.Serve();
}

}  // namespace solvane::firmware
