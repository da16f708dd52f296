/*
 * Passes messages to a window's own queue, and guards a changeable window pointer with one mutex
 * that setting, reading and posting share.
 */
#include "platform/WindowMessages.h"

#include <mutex>

namespace solvane::platform {

void PostWindowMessage(WindowHandle target, int message, std::intptr_t wParam, std::intptr_t lParam)
{
    if (target != nullptr)
        target->PostMessage(message, wParam, lParam);
}

struct GuardedWindow::State {
    mutable std::mutex mutex;
    WindowHandle window = nullptr;
};

GuardedWindow::GuardedWindow() : state_(std::make_unique<State>()) {}

GuardedWindow::~GuardedWindow() = default;

void GuardedWindow::Set(WindowHandle window)
{
    std::lock_guard lock(state_->mutex);
    state_->window = window;
}

WindowHandle GuardedWindow::Get() const
{
    std::lock_guard lock(state_->mutex);
    return state_->window;
}

void GuardedWindow::Post(int message, std::intptr_t wParam, std::intptr_t lParam)
{
    // Held across the post as well, so Set waits for it; a PostMessage that called back into this
    // object would deadlock.
    std::lock_guard lock(state_->mutex);
    PostWindowMessage(state_->window, message, wParam, lParam);
}

}  // namespace solvane::platform
