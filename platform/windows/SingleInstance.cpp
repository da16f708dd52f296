#include "platform/SingleInstance.h"

#include "platform/windows/Security.h"
#include "platform/windows/Text.h"

#include <aclapi.h>
#include <windows.h>

#include <string_view>

namespace solvane::platform {

namespace {

bool IsMachineWide(const std::string& name)
{
    return name.compare(0, std::string_view(kMachineWide).size(), kMachineWide) == 0;
}

}  // namespace

std::string SingleInstanceLock::PathFor(const std::string& name)
{
    // The session's namespace: the same user's programs in one logon share
    // it, as they share the runtime directory on Linux; Global\ names are
    // the machine's. A further backslash would name another namespace.
    const bool machine = IsMachineWide(name);
    std::string clean = machine ? name.substr(std::string_view(kMachineWide).size()) : name;
    for (char& c : clean)
        if (c == '\\')
            c = '_';
    return (machine ? "Global\\" : "Local\\") + clean;
}

SingleInstanceLock::SingleInstanceLock(const std::string& name)
{
    if (IsMachineWide(name)) {
        TakeMachineWide(name);
        return;
    }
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

void SingleInstanceLock::TakeMachineWide(const std::string& name)
{
    const std::string path = PathFor(name);
    // Every account may open it to see that it exists and whose it is
    // (SYNCHRONIZE, READ_CONTROL); only its maker and the system may do
    // more, so no other account can change its access list to keep the
    // name from the next holder. Its owner is this user, named outright
    // (an administrator's token would give it the Administrators group).
    const windows::Sid user = windows::ProcessUser();
    const std::wstring userText = user.empty() ? std::wstring() : windows::SidText(const_cast<BYTE*>(user.data()));
    if (userText.empty()) {
        reason_ = "the named mutex " + path + " cannot be made (this process's user is not known: error " +
                  std::to_string(::GetLastError()) + ")";
        return;
    }
    const windows::SecurityDescriptor descriptor =
        windows::FromSddl(L"O:" + userText + L"D:P(A;;GA;;;" + userText + L")(A;;GA;;;SY)(A;;0x00120000;;;WD)");
    if (!descriptor) {
        reason_ = "the named mutex " + path + " cannot be made (no access list: error " +
                  std::to_string(::GetLastError()) + ")";
        return;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    const HANDLE mutex =
        ::CreateMutexExW(&attributes, windows::Wide(path).c_str(), 0, SYNCHRONIZE | READ_CONTROL);
    const DWORD error = ::GetLastError();
    if (mutex == nullptr) {
        if (error == ERROR_ACCESS_DENIED) {
            // It exists, made by an account that lets this one see nothing
            // of it: held, and not by this user. It goes with its holder.
            state_ = State::HeldElsewhere;
            holder_ = Holder::OtherUser;
            return;
        }
        reason_ = "the named mutex " + path + " cannot be made (error " + std::to_string(error) + ")";
        return;
    }
    if (error != ERROR_ALREADY_EXISTS) {
        handle_ = reinterpret_cast<std::intptr_t>(mutex);
        state_ = State::Held;
        return;
    }
    state_ = State::HeldElsewhere;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR found = nullptr;
    if (::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &found) == ERROR_SUCCESS) {
        if (owner != nullptr && ::IsValidSid(owner))
            holder_ = windows::IsThisUser(owner) ? Holder::ThisUser : Holder::OtherUser;
        if (holder_ == Holder::OtherUser)
            holderName_ = windows::AccountName(owner);
    }
    if (found != nullptr)
        ::LocalFree(found);
    ::CloseHandle(mutex);
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (handle_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace solvane::platform
