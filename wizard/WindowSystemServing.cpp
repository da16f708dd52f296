#include "wizard/WindowSystemServing.h"

#include "wizard/QtWindowMessages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace solvane::wizard {

namespace {

// Per thread, so that the poll thread's pauses ask without a race (and
// without a call into Qt); only the user-interface thread's ever rises.
thread_local int g_depth = 0;
std::function<void()>& Hook()
{
    static std::function<void()> hook;
    return hook;
}

bool OnUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

WindowSystemServing::WindowSystemServing() : counted_(OnUserInterfaceThread())
{
    if (counted_)
        ++g_depth;
}

WindowSystemServing::~WindowSystemServing()
{
    if (counted_)
        --g_depth;
}

bool WaitsServeWindowSystem()
{
    return g_depth > 0;
}

void ServeWindowSystem()
{
    if (OnUserInterfaceThread())
        DrainMessageQueue();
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

}  // namespace solvane::wizard
