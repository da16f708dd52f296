#pragma once
// Starting a child process on Windows that is given exactly what it needs:
// anonymous pipes whose end this process keeps is not inherited, and an
// explicit handle list, so that no child holds another's pipe (or a pipe or
// console of whoever started this program) open past that one's end. Used
// by the fleet's children and by the update's worker.

#include <windows.h>

#include <span>
#include <string>

namespace solvane::platform::windows {

// An anonymous pipe; what is still open closes with it.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;

    enum class End { Read, Write };
    Pipe() = default;
    ~Pipe() { Close(); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Both ends inheritable but ours, the one this process keeps.
    bool Open(End ours);
    void CloseWrite();
    void Close();
};

// NUL, inheritable: a child's standard handle that goes nowhere.
HANDLE OpenNulForChild(DWORD access);

struct ChildStart {
    const wchar_t* program = nullptr;  // nullptr: the command line's first word
    std::wstring* commandLine = nullptr;  // CreateProcessW may write to it
    DWORD flags = 0;  // creation flags
    HANDLE input = nullptr, output = nullptr, error = nullptr;
    // Every handle the child inherits, its standard handles among them.
    std::span<HANDLE> inherited;
};

// false, with error set, when it could not be started; otherwise the
// caller closes started's handles.
bool StartChild(const ChildStart& start, PROCESS_INFORMATION& started, DWORD& error);

// Waits for the process to end: its exit status, -1 when that is not a
// status a program ends with (0 to 255) or cannot be read.
int ExitStatusOfProcess(HANDLE process);

}  // namespace solvane::platform::windows
