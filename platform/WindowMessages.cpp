#include "platform/WindowMessages.h"

#include "platform/WindowSystemServing.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <mutex>

namespace solvane::platform {

namespace {

// Qt's queue hands a posted event to the window's thread under Qt's own lock,
// which ThreadSanitizer cannot see into (Qt is not built for it). Making the
// event and looking at it on the other side also pass this lock shows it the
// same hand-off, so what it reports about messages is real.
std::mutex& HandOffLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

WindowMessageEvent::WindowMessageEvent(int message, std::intptr_t wParam, std::intptr_t lParam)
    : QEvent(EventType()), message_(message), wParam_(wParam), lParam_(lParam)
{
}

WindowMessageEvent::~WindowMessageEvent()
{
    // Also for events dropped undelivered, with their receiver.
    std::lock_guard lock(HandOffLock());
}

const WindowMessageEvent* WindowMessageEvent::From(const QEvent* event)
{
    {
        std::lock_guard lock(HandOffLock());
    }
    return event->type() == EventType() ? static_cast<const WindowMessageEvent*>(event) : nullptr;
}

QEvent::Type WindowMessageEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostWindowMessage(WindowHandle target, int message, std::intptr_t wParam, std::intptr_t lParam)
{
    if (target == nullptr)
        return;
    WindowMessageEvent* event;
    {
        std::lock_guard lock(HandOffLock());
        event = new WindowMessageEvent(message, wParam, lParam);
    }
    QCoreApplication::postEvent(target, event);
}

struct GuardedWindow::State {
    std::mutex mutex;
    WindowHandle window = nullptr;
    QMetaObject::Connection watch;
};

GuardedWindow::GuardedWindow() : state_(std::make_shared<State>()) {}

GuardedWindow::~GuardedWindow()
{
    Set(nullptr);
}

void GuardedWindow::Set(WindowHandle window)
{
    std::lock_guard lock(state_->mutex);
    QObject::disconnect(state_->watch);
    state_->window = window;
    if (window == nullptr)
        return;
    // Called on the destroying thread, before the window's waiting events
    // are thrown away; a post holding the lock finishes first.
    state_->watch = QObject::connect(window, &QObject::destroyed, [weak = std::weak_ptr<State>(state_), window] {
        if (const auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            if (state->window == window)
                state->window = nullptr;
        }
    });
}

WindowHandle GuardedWindow::Get() const
{
    std::lock_guard lock(state_->mutex);
    return state_->window;
}

void GuardedWindow::Post(int message, std::intptr_t wParam, std::intptr_t lParam)
{
    std::lock_guard lock(state_->mutex);
    PostWindowMessage(state_->window, message, wParam, lParam);
}

void DrainMessageQueue()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    detail::WindowSystemServed();
}

void PumpMessages()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    detail::WindowSystemServed();
}

void ProcessPaintMessages()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

}  // namespace solvane::platform
