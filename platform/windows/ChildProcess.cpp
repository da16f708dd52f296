#include "platform/windows/ChildProcess.h"

#include <vector>

namespace solvane::platform::windows {

bool Pipe::Open(End ours)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &inherit, 0))
        return false;
    return ::SetHandleInformation(ours == End::Read ? read : write, HANDLE_FLAG_INHERIT, 0) != 0;
}

void Pipe::CloseWrite()
{
    if (write != nullptr)
        ::CloseHandle(write);
    write = nullptr;
}

void Pipe::Close()
{
    CloseWrite();
    if (read != nullptr)
        ::CloseHandle(read);
    read = nullptr;
}

HANDLE OpenNulForChild(DWORD access)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

bool StartChild(const ChildStart& start, PROCESS_INFORMATION& started, DWORD& error)
{
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributeBytes(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        error = ::GetLastError();
        return false;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = start.input;
    startup.StartupInfo.hStdOutput = start.output;
    startup.StartupInfo.hStdError = start.error;
    startup.lpAttributeList = attributes;
    const bool ok = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                start.inherited.data(), start.inherited.size_bytes(), nullptr,
                                                nullptr) &&
                    ::CreateProcessW(start.program, start.commandLine->data(), nullptr, nullptr, TRUE,
                                     start.flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                     &startup.StartupInfo, &started);
    error = ok ? 0 : ::GetLastError();
    ::DeleteProcThreadAttributeList(attributes);
    return ok;
}

int ExitStatusOfProcess(HANDLE process)
{
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    return ::GetExitCodeProcess(process, &code) && code <= 255 ? static_cast<int>(code) : -1;
}

}  // namespace solvane::platform::windows
