/*
 * Keeps a user's files on Windows: a folder only that user, the system and the administrators may
 * use, files read through one checked handle, and files replaced whole or not at all.
 * MakePrivateFolder creates the folder and then puts it through PrivateFolderProblem, so a folder
 * found there meets the same rules as a new one; both that check and UserFileReader judge access
 * with ExamineAccess. ReplaceFileDurably writes a temporary file beside the target and renames it
 * over the target. Deletes and renames go through WaitingWhileBusy, which relies on GetLastError
 * still holding the step's own failure.
 */
#include "platform/UserFiles.h"

#include "platform/Interruptions.h"
#include "platform/UserFileReader.h"
#include "platform/windows/Security.h"
#include "platform/windows/Text.h"

#include <aclapi.h>
#include <share.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace solvane::platform {

namespace fs = std::filesystem;

namespace {

std::string Shown(const fs::path& path)
{
    return windows::Utf8(path.wstring());
}

// A handle that is closed with the scope.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};

// Opens what is at path itself, never what a link or junction there points to.
HANDLE OpenItself(const fs::path& path, DWORD access)
{
    // Backup semantics are what let CreateFileW open a folder at all. Sharing everything, deletion
    // included, keeps this handle from blocking other programs while it is open.
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether an account may be let into the user's folder: the user, the
// system, the administrators, and the placeholders for an owner.
bool MayEnter(PSID sid)
{
    // The null-terminated texts are the well-known SIDs of the system, the administrators group,
    // the creator owner and the owner rights, in that order. They are compared as SIDs because
    // account names are translated on some Windows installations.
    if (windows::IsThisUser(sid))
        return true;
    for (const wchar_t* known : {L"S-1-5-18", L"S-1-5-32-544", L"S-1-3-0", L"S-1-3-4"})
        if (windows::SidText(sid) == known)
            return true;
    return false;
}

// What is wrong with the access of the object open as h for the user's files.
std::string ExamineAccess(HANDLE h, const std::string& what)
{
    // Owner and dacl point into descriptor, as do the entries' SIDs below, so every message that
    // names them has to be built before LocalFree.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS)
        return what + " cannot be examined (" + windows::ErrorText(rc) + ")";
    std::string why;
    // The owner comes first because an owner can rewrite the access list, whatever it says now.
    if (owner == nullptr || !windows::IsThisUser(owner)) {
        why = what + " belongs to another account (" + windows::AccountName(owner) + ", " +
              windows::Utf8(windows::SidText(owner)) + ")";
    } else if (dacl == nullptr) {
        // A missing list grants everyone full access, while a list with no entries grants nobody
        // any; the latter passes through the loop below without a complaint.
        why = what + " may be used by every account (it has no access list)";
    } else {
        for (DWORD i = 0; i < dacl->AceCount && why.empty(); ++i) {
            void* ace = nullptr;
            if (!::GetAce(dacl, i, &ace))
                continue;
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            // An inherit-only entry applies to what is later created inside the folder, not to the
            // folder itself, so it does not count here.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
                continue;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            PSID sid = const_cast<DWORD*>(&allowed->SidStart);
            if (allowed->Mask != 0 && !MayEnter(sid))
                why = what + " may be used by other accounts (" + windows::AccountName(sid) + ")";
        }
    }
    ::LocalFree(descriptor);
    return why;
}

// The access list of a new folder of the user's: the user, the system and
// the administrators, nothing inherited from above.
windows::SecurityDescriptor PrivateAccess()
{
    const windows::Sid user = windows::ProcessUser();
    if (user.empty())
        return nullptr;
    const std::wstring sid = windows::SidText(const_cast<BYTE*>(user.data()));
    // The owner is named outright, not left to the process's default, because ExamineAccess
    // insists on this user as owner. P cuts off inheritance from the parent; OICI hands each entry
    // on to the files and folders made inside.
    return windows::FromSddl(L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

}  // namespace

// Empty when the folder may be used, and also when it does not exist yet. Every check asks the
// same open handle, so a folder swapped at that path in between cannot mix the answers of two
// objects.
std::string PrivateFolderProblem(const fs::path& folder)
{
    const std::string name = Shown(folder);
    Handle handle;
    handle.h = OpenItself(folder, READ_CONTROL | FILE_READ_ATTRIBUTES);
    if (handle.h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        return "the folder " + name + " cannot be opened (" + windows::ErrorText(error) + ")";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.h, &info))
        return "the folder " + name + " cannot be examined (" + windows::ErrorText(::GetLastError()) + ")";
    // Asked before the directory test, since a junction carries both attributes and would
    // otherwise pass as a folder.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return name + " is a link, not a folder of your own: remove the link, and the program makes the folder itself";
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return name + " is not a folder: move it away, and the program makes the folder itself";
    if (std::string why = ExamineAccess(handle.h, "the folder " + name); !why.empty())
        return why + ": the settings backups are kept only in a folder of your own that no other account may "
                     "use. Move it away, and the program makes a new one";
    return {};
}

// False with the reason in error, which may be null. Missing parents are created with the access
// they inherit; only the last folder gets the private list.
bool MakePrivateFolder(const fs::path& folder, std::string* error)
{
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    std::error_code ec;
    if (folder.has_parent_path())
        fs::create_directories(folder.parent_path(), ec);
    if (ec)
        return fail("the folder " + Shown(folder.parent_path()) + " cannot be created (" + ec.message() + ")");
    const windows::SecurityDescriptor access = PrivateAccess();
    if (!access)
        return fail("the folder " + Shown(folder) + " cannot be created (no access list for it: " +
                    windows::ErrorText(::GetLastError()) + ")");
    // The list goes in with the creation itself, so there is no moment at which the folder exists
    // with wider access.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, access.get(), FALSE};
    if (!::CreateDirectoryW(folder.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return fail("the folder " + Shown(folder) + " cannot be created (" + windows::ErrorText(::GetLastError()) +
                    ")");
    // An existing folder was accepted above with whatever access it had, and CreateDirectoryW also
    // reports a plain file of that name as existing. This check decides on both.
    if (std::string why = PrivateFolderProblem(folder); !why.empty())
        return fail(std::move(why));
    return true;
}

namespace detail {

// Opens the file once and leaves the reason in problem_ if it is not to be used. The handle is
// kept even then, and the destructor closes it.
UserFileReader::UserFileReader(const fs::path& file)
{
    const HANDLE h = OpenItself(file, GENERIC_READ | READ_CONTROL);
    if (h == INVALID_HANDLE_VALUE) {
        problem_ = "it cannot be opened (" + windows::ErrorText(::GetLastError()) + ")";
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    BY_HANDLE_FILE_INFORMATION info{};
    // The order matters: GetFileType rules out pipes and consoles before disk information is asked
    // for, and the link test needs info filled in.
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        problem_ = "it is not a plain file";
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        problem_ = "it is a symbolic link";
    else if (std::string access = ExamineAccess(h, "it"); access.find("another account") != std::string::npos)
        problem_ = std::move(access);
    // The two halves form one 64-bit size: high 1 and low 0 give 4294967296 bytes.
    size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

UserFileReader::~UserFileReader()
{
    if (handle_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Reads up to limit bytes from offset; a shorter text means the file ended there. With 100 bytes
// in the file, offset 90 and limit 64 give 10 bytes and true. On false, text holds nothing usable.
// The call moves the handle's file position, so calls on one reader must not overlap although the
// method is const.
bool UserFileReader::ReadAt(std::uint64_t offset, std::size_t limit, std::string& text, std::string& why) const
{
    const HANDLE h = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
        why = "it cannot be read (" + windows::ErrorText(::GetLastError()) + ")";
        return false;
    }
    text.assign(limit, '\0');
    std::size_t done = 0;
    while (done < limit) {
        DWORD n = 0;
        // ReadFile counts in a DWORD, so large reads go in pieces of at most 1048576 bytes: a
        // limit of 3000000 takes two full pieces and one of 902848.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(limit - done, 1 << 20));
        if (!::ReadFile(h, text.data() + done, chunk, &n, nullptr)) {
            why = "it cannot be read (" + windows::ErrorText(::GetLastError()) + ")";
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    text.resize(done);
    return true;
}

}  // namespace detail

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

// Runs step until it succeeds, fails for a reason other than a busy file, or the wait is used up.
// The step must leave its failure in GetLastError.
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
        // The last pause is cut to what is left: 10, 20, 40 and so on to 640 add up to 1270 ms,
        // then 730 instead of 1280 makes 2000. That is nine tries in all, the last one after the
        // full wait.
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

// Until the final rename the old file stays untouched, so a failure at any earlier step leaves its
// content as it was. Empty text is valid and gives an empty file.
bool ReplaceFileDurably(const fs::path& file, std::string_view text, std::string* error, const WrittenCheck& check)
{
    DWORD code = 0;
    // Reads code at the time of the call, so each path sets code first.
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + " " + windows::Utf8(file.wstring()) + " (" + windows::ErrorText(code) + ")";
        return false;
    };
    static std::atomic<unsigned> counter{0};
    // Beside the target, because this rename does not copy across volumes. Process id and counter
    // keep parallel writers apart: settings.xml in process 4321 becomes .settings.xml.4321-0, then
    // -1.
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
    // The content must reach the disk before the rename, or a power cut could leave the new name
    // on incomplete data.
    written = written && ::FlushFileBuffers(h);
    // Taken before CloseHandle, which may overwrite the last error.
    if (!written)
        code = ::GetLastError();
    ::CloseHandle(h);
    if (!written) {
        DeleteWaitingWhileBusy(temporary);
        return fail("cannot write");
    }
    // The caller examines the finished, closed temporary file; a non-empty answer gives up the
    // replacement and becomes the error as it stands.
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
        // Saved before the clean-up, whose own calls change the last error.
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
    // A file that is already gone counts as removed. These codes are not busy ones, so this answer
    // comes without waiting.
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

// Other programs may read and write the log while it is open. Returns null when the file cannot be
// opened.
std::FILE* OpenForAppending(const fs::path& file)
{
    // "N": not inherited by the fleet's child processes.
    return ::_wfsopen(file.c_str(), L"abN", _SH_DENYNO);
}

}  // namespace solvane::platform
