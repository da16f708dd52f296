#pragma once
// Window messages as Qt events: a message posted to an EventWindow arrives
// as a WindowMessageEvent through the event() handler of the QObject it
// stands for, on that object's thread. Also the ways the user-interface
// thread takes waiting events off its queue.

#include "platform/WindowMessages.h"

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <memory>
#include <mutex>

namespace solvane::wizard {

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(int message, std::intptr_t wParam, std::intptr_t lParam);
    ~WindowMessageEvent() override;

    static QEvent::Type EventType();
    // The event as a window message, or null when it is another event.
    // Receivers look at posted events only through this.
    static const WindowMessageEvent* From(const QEvent* event);

    int message() const { return message_; }
    std::intptr_t wParam() const { return wParam_; }
    std::intptr_t lParam() const { return lParam_; }

private:
    int message_;
    std::intptr_t wParam_;
    std::intptr_t lParam_;
};

// Posts to the QObject as WindowMessageEvent, from any thread. Once the
// object is destroyed (or the EventWindow goes) nothing is posted any more;
// a post in flight finishes before the object goes on being destroyed.
class EventWindow final : public platform::MessageWindow {
public:
    explicit EventWindow(QObject* object);
    ~EventWindow();
    EventWindow(const EventWindow&) = delete;
    EventWindow& operator=(const EventWindow&) = delete;

    void PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam) override;
    QObject* Object() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    QMetaObject::Connection watch_;
};

// Takes every waiting event of the calling thread off its queue and
// dispatches it. Does nothing when the process has no application object.
void DrainMessageQueue();

// Serves waiting repaint requests only, nothing else.
void ProcessPaintMessages();

}  // namespace solvane::wizard
