#include "platform/windows/SystemLibrary.h"

namespace solvane::platform::windows {

FARPROC SystemFunction(const wchar_t* dll, const char* name)
{
    // Windows counts the loads and hands back the module already loaded; it
    // stays for the process's life (callers keep what they got in statics).
    const HMODULE module = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module != nullptr ? ::GetProcAddress(module, name) : nullptr;
}

}  // namespace solvane::platform::windows
