#pragma once
// How the waits of the user-interface thread serve the window system.
//
// By default a command's wait for its answer serves only repaint requests, so
// that no handler of the window can start a second command meanwhile. A
// window that discards its user's input while the wizard works says so with a
// WindowSystemServing scope; while one lives, every pause on a ServingClock
// (the clock of the wizard's waits) serves the whole window system: paint and
// exposure, and the window manager's liveness ping, which a desktop otherwise
// answers by offering to kill the program.

#include <functional>

namespace solvane::wizard {

class WindowSystemServing {
public:
    WindowSystemServing();
    ~WindowSystemServing();
    WindowSystemServing(const WindowSystemServing&) = delete;
    WindowSystemServing& operator=(const WindowSystemServing&) = delete;

private:
    bool counted_;  // made on the user-interface thread
};

// True on the user-interface thread while a WindowSystemServing scope lives.
bool WaitsServeWindowSystem();

// Serves everything waiting for the window system; call only while
// WaitsServeWindowSystem().
void ServeWindowSystem();

namespace test_hooks {
// Called on the user-interface thread each time the whole window system was
// served (draining, pumping, or serving during a wait); empty: none.
void SetWindowSystemServedHook(std::function<void()> hook);
}  // namespace test_hooks

namespace detail {
void WindowSystemServed();
}  // namespace detail

}  // namespace solvane::wizard
