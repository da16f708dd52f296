#include "platform/UserFiles.h"

#include "platform/Interruptions.h"
#include "platform/windows/Text.h"

#include <share.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace solvane::platform {

namespace fs = std::filesystem;

fs::path UserDataFolder()
{
    // Wide, so a user name outside the ANSI code page still names the folder.
    if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0')
        return fs::path(local);
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile != nullptr && *profile != L'\0')
        return fs::path(profile) / L"AppData" / L"Local";
    return fs::temp_directory_path();
}

namespace {

// Antivirus, backup and sync programs open a new or changed file for a
// moment, often without sharing its deletion: a replace or a delete then
// fails with a sharing (or access) violation. Such a file is waited for,
// with a back-off of about two seconds in all, before the step counts as
// failed; whatever failed last is left in GetLastError.
constexpr DWORD kBusyFileWaitMs = 2000;

bool Busy(DWORD code)
{
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED || code == ERROR_LOCK_VIOLATION;
}

template <class Step>
bool WaitingWhileBusy(Step step)
{
    DWORD waited = 0;
    for (DWORD pause = 10;; pause *= 2) {
        if (step())
            return true;
        const DWORD code = ::GetLastError();
        if (!Busy(code) || waited >= kBusyFileWaitMs) {
            ::SetLastError(code);
            return false;
        }
        const DWORD now = std::min(pause, kBusyFileWaitMs - waited);
        ::Sleep(now);
        waited += now;
    }
}

bool DeleteWaitingWhileBusy(const fs::path& file)
{
    return WaitingWhileBusy([&] { return ::DeleteFileW(file.c_str()) != FALSE; });
}

}  // namespace

bool ReplaceFileDurably(const fs::path& file, std::string_view text, std::string* error, const WrittenCheck& check)
{
    DWORD code = 0;
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + " " + windows::Utf8(file.wstring()) + " (" + windows::ErrorText(code) + ")";
        return false;
    };
    static std::atomic<unsigned> counter{0};
    const fs::path temporary =
        file.parent_path() / (L"." + file.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(counter.fetch_add(1)));
    const HANDLE h = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        code = ::GetLastError();
        return fail("cannot write");
    }
    const ScratchFile scratch(temporary);
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        written = ::WriteFile(h, text.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    written = written && ::FlushFileBuffers(h);
    if (!written)
        code = ::GetLastError();
    ::CloseHandle(h);
    if (!written) {
        DeleteWaitingWhileBusy(temporary);
        return fail("cannot write");
    }
    if (check) {
        if (std::string why = check(temporary); !why.empty()) {
            DeleteWaitingWhileBusy(temporary);
            if (error)
                *error = std::move(why);
            return false;
        }
    }
    // Write-through: the rename itself is on the disk when this returns.
    if (!WaitingWhileBusy([&] {
            return ::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
                   FALSE;
        })) {
        code = ::GetLastError();
        DeleteWaitingWhileBusy(temporary);
        return fail("cannot write");
    }
    return true;
}

bool RemoveFile(const fs::path& file, std::string* error)
{
    if (DeleteWaitingWhileBusy(file))
        return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return true;
    if (error)
        *error = "cannot remove " + windows::Utf8(file.wstring()) + " (" + windows::ErrorText(code) + ")";
    return false;
}

bool FlushFolder(const fs::path&)
{
    // NTFS journals its folder entries itself; a file's own replace is
    // written through (above).
    return true;
}

std::FILE* OpenForAppending(const fs::path& file)
{
    // "N": not inherited by the fleet's child processes.
    return ::_wfsopen(file.c_str(), L"abN", _SH_DENYNO);
}

}  // namespace solvane::platform
