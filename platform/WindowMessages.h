#pragma once
// Window messages of the instrument software, carried as Qt events.
//
// A "window handle" is any QObject living on the user-interface thread; a
// message posted to it arrives as a WindowMessageEvent through its event()
// handler. The link and the download only post and drain; they never include
// a widget header.

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <memory>

namespace solvane::platform {

inline constexpr int WM_UPDATE_PROGRESS = 1137;  // wParam: download step
inline constexpr int WM_DEVICE_NOTIFY = 1138;    // wParam: event code, lParam: value

using WindowHandle = QObject*;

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

// Queues the message for the window's thread and returns at once; safe from
// any thread. Does nothing when target is null.
void PostWindowMessage(WindowHandle target, int message, std::intptr_t wParam, std::intptr_t lParam);

// A window that other threads post to while the user-interface thread may
// clear it or destroy it: a post reaches the window while it is set and
// exists, and never a window that is gone (its destruction clears it, and a
// post in flight finishes before the window goes on being destroyed).
class GuardedWindow {
public:
    GuardedWindow();
    ~GuardedWindow();
    GuardedWindow(const GuardedWindow&) = delete;
    GuardedWindow& operator=(const GuardedWindow&) = delete;

    // On the window's thread; null clears.
    void Set(WindowHandle window);
    WindowHandle Get() const;
    // From any thread; nothing while no window is set.
    void Post(int message, std::intptr_t wParam, std::intptr_t lParam);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Takes every waiting message of the calling thread off its queue and
// dispatches it. Does nothing when the process has no application object.
void DrainMessageQueue();

// Lets the message pump handle what is waiting once (used while a command
// waits behind another one).
void PumpMessages();

// Serves waiting repaint requests only, nothing else. (While a
// WindowSystemServing scope lives, the wait's pauses on a ServingClock serve
// the whole window system.)
void ProcessPaintMessages();

}  // namespace solvane::platform
