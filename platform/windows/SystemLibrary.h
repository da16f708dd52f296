#pragma once
// Functions of Windows' own DLLs that only some runs need (the IP helper's
// ICMP echo and interface list, CNG's hashing), loaded when first asked for
// instead of at every program's start: the window program comes up without
// them. Loaded from the system folder only, never from beside the program or
// the current folder, so that no planted DLL of the same name is taken.

#include <windows.h>

namespace solvane::platform::windows {

// The function, or nullptr when the DLL or the function is missing.
FARPROC SystemFunction(const wchar_t* dll, const char* name);

template <typename Function>
Function SystemFunctionAs(const wchar_t* dll, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(SystemFunction(dll, name)));
}

}  // namespace solvane::platform::windows
