#include "firmware/ProgressWindow.h"

#include <QPointer>

namespace solvane::firmware {

namespace {
// Only the user-interface thread sets it and posts to it.
QPointer<QObject>& Window()
{
    static QPointer<QObject> window;
    return window;
}
}  // namespace

void SetProgressWindow(platform::WindowHandle window)
{
    Window() = window;
}

platform::WindowHandle ProgressWindow()
{
    return Window().data();
}

void PostProgressStep(int step)
{
    QObject* window = Window().data();
    if (window == nullptr)
        return;
    platform::PostWindowMessage(window, platform::WM_UPDATE_PROGRESS, step, 0);
    platform::DrainMessageQueue();
}

}  // namespace solvane::firmware
