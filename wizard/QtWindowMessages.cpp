#include "wizard/QtWindowMessages.h"

#include "wizard/WindowSystemServing.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace solvane::wizard {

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

struct EventWindow::State {
    std::mutex mutex;
    QObject* object = nullptr;
};

EventWindow::EventWindow(QObject* object) : state_(std::make_shared<State>())
{
    state_->object = object;
    if (object == nullptr)
        return;
    // Called on the destroying thread, before the object's waiting events
    // are thrown away; a post holding the lock finishes first.
    watch_ = QObject::connect(object, &QObject::destroyed, [weak = std::weak_ptr<State>(state_)] {
        if (const auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->object = nullptr;
        }
    });
}

EventWindow::~EventWindow()
{
    QObject::disconnect(watch_);
    std::lock_guard lock(state_->mutex);
    state_->object = nullptr;
}

void EventWindow::PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam)
{
    std::lock_guard lock(state_->mutex);
    if (state_->object == nullptr)
        return;
    WindowMessageEvent* event;
    {
        std::lock_guard handOff(HandOffLock());
        event = new WindowMessageEvent(message, wParam, lParam);
    }
    QCoreApplication::postEvent(state_->object, event);
}

QObject* EventWindow::Object() const
{
    std::lock_guard lock(state_->mutex);
    return state_->object;
}

void DrainMessageQueue()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    QCoreApplication::sendPostedEvents();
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

}  // namespace solvane::wizard
