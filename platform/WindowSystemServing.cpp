/*
 * Tells waiting code on the user-interface thread whether to keep Qt's events running, and runs
 * them. Scope objects raise and lower a depth that WaitsServeWindowSystem reads; ServeWindowSystem
 * makes one pass over the events and then calls the hook.
 */
#include "platform/WindowSystemServing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace solvane::platform {

namespace {

// Touched on the user-interface thread only.
int g_depth = 0;
std::function<void()>& Hook()
{
    static std::function<void()> hook;
    return hook;
}

bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // False as well while no application object exists, so scopes opened then are not counted.
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

WindowSystemServing::WindowSystemServing()
{
    if (OnUserInterfaceThread())
        ++g_depth;
}

WindowSystemServing::~WindowSystemServing()
{
    // Keeps a scope that was never counted from taking the depth below zero.
    if (OnUserInterfaceThread() && g_depth > 0)
        --g_depth;
}

bool WaitsServeWindowSystem()
{
    return g_depth > 0 && OnUserInterfaceThread();
}

void ServeWindowSystem()
{
    if (!OnUserInterfaceThread())
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    detail::WindowSystemServed();
}

namespace test_hooks {
void SetWindowSystemServedHook(std::function<void()> hook)
{
    Hook() = std::move(hook);
}
}  // namespace test_hooks

namespace detail {
void WindowSystemServed()
{
    if (Hook())
        Hook()();
}
}  // namespace detail

}  // namespace solvane::platform
