#include "platform/windows/SystemLibrary.h"

#include <map>
#include <mutex>
#include <string>

namespace solvane::platform::windows {

FARPROC SystemFunction(const wchar_t* dll, const char* name)
{
    static std::mutex mutex;
    static std::map<std::wstring, HMODULE> loaded;  // kept for the process's life
    HMODULE module = nullptr;
    {
        const std::lock_guard lock(mutex);
        auto it = loaded.find(dll);
        if (it == loaded.end())
            it = loaded.emplace(dll, ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)).first;
        module = it->second;
    }
    return module != nullptr ? ::GetProcAddress(module, name) : nullptr;
}

}  // namespace solvane::platform::windows
