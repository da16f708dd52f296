#include "platform/Wakeup.h"

#include <windows.h>

namespace solvane::platform {

// An auto-reset event: raised several times before a wait, it lets one through.
Wakeup::Wakeup() : handle_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

Wakeup::~Wakeup()
{
    if (handle_ != nullptr)
        ::CloseHandle(handle_);
}

void Wakeup::Raise()
{
    ::SetEvent(handle_);
}

void Wakeup::Wait()
{
    ::WaitForSingleObject(handle_, INFINITE);
}

}  // namespace solvane::platform
