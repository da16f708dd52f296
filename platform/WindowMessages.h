#pragma once
// Window messages of the instrument software, without a window system: a
// "window" is whatever takes posted messages for its own thread. The wizard's
// windows carry them as events of its toolkit; tests and the command line
// take them directly.

#include <cstdint>
#include <memory>

namespace solvane::platform {

inline constexpr int WM_UPDATE_PROGRESS = 1137;  // wParam: download step
inline constexpr int WM_DEVICE_NOTIFY = 1138;    // wParam: event code, lParam: value

class MessageWindow {
public:
    // Queues the message for the window's own thread and returns at once;
    // safe from any thread.
    virtual void PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam) = 0;

protected:
    ~MessageWindow() = default;
};

using WindowHandle = MessageWindow*;

// Does nothing when target is null.
void PostWindowMessage(WindowHandle target, int message, std::intptr_t wParam, std::intptr_t lParam);

// A window that other threads post to while its own thread may change or
// clear it: a post reaches the window that is set at that moment, and a post
// in flight finishes before Set returns, so once a window is cleared nothing
// reaches it any more.
class GuardedWindow {
public:
    GuardedWindow();
    ~GuardedWindow();
    GuardedWindow(const GuardedWindow&) = delete;
    GuardedWindow& operator=(const GuardedWindow&) = delete;

    // Null clears.
    void Set(WindowHandle window);
    WindowHandle Get() const;
    // From any thread; nothing while no window is set.
    void Post(int message, std::intptr_t wParam, std::intptr_t lParam);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace solvane::platform
