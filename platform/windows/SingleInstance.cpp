#include "platform/SingleInstance.h"

#include "platform/windows/Text.h"

#include <windows.h>

namespace solvane::platform {

std::string SingleInstanceLock::PathFor(const std::string& name)
{
    // The session's namespace: the same user's programs in one logon share
    // it, as they share the runtime directory on Linux. A backslash would
    // name another namespace.
    std::string clean = name;
    for (char& c : clean)
        if (c == '\\')
            c = '_';
    return "Local\\" + clean;
}

SingleInstanceLock::SingleInstanceLock(const std::string& name)
{
    // The mutex lives as long as a handle to it: the system closes the
    // handle when the process ends in any way, so a killed holder never
    // blocks the next one. Its existence is the lock, not its ownership.
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, windows::Wide(PathFor(name)).c_str());
    const DWORD error = ::GetLastError();
    if (mutex == nullptr) {
        // Another user's object of the name, or no room for one: an update
        // is never run without its lock.
        reason_ = "the named mutex " + PathFor(name) + " cannot be made (error " + std::to_string(error) + ")";
        return;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        state_ = State::HeldElsewhere;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    state_ = State::Held;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (handle_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace solvane::platform
