/*
 * Finds out who the current process is from its access token, and turns security identifiers into
 * text and SDDL text into access lists. Token data is read into a buffer and the identifier inside
 * it is copied out before the buffer goes, so results own their bytes. A failed read or conversion
 * gives false, an empty value or null.
 */
#include "platform/windows/Security.h"

#include "platform/windows/Text.h"

#include <sddl.h>

namespace solvane::platform::windows {

namespace {

// One piece of the process token's information. Its pointers point into
// the buffer itself, so the buffer is moved out, never copied.
std::vector<BYTE> TokenPart(TOKEN_INFORMATION_CLASS part)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // The first call only reports the size needed. If size is still 0 after it, the second call is
    // skipped and the result is empty.
    DWORD size = 0;
    ::GetTokenInformation(token, part, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, part, data.data(), size, &size);
    ::CloseHandle(token);
    if (!ok)
        data.clear();
    return data;
}

Sid Copy(PSID sid)
{
    if (sid == nullptr || !::IsValidSid(sid))
        return {};
    const auto* bytes = static_cast<const BYTE*>(sid);
    return Sid(bytes, bytes + ::GetLengthSid(sid));
}

}  // namespace

Sid ProcessUser()
{
    const std::vector<BYTE> data = TokenPart(TokenUser);
    return data.empty() ? Sid() : Copy(reinterpret_cast<const TOKEN_USER*>(data.data())->User.Sid);
}

Sid ProcessDefaultOwner()
{
    const std::vector<BYTE> data = TokenPart(TokenOwner);
    return data.empty() ? Sid() : Copy(reinterpret_cast<const TOKEN_OWNER*>(data.data())->Owner);
}

bool IsThisUser(PSID sid)
{
    if (sid == nullptr || !::IsValidSid(sid))
        return false;
    // An identity that could not be read is empty and matches nothing. The loop copies each Sid
    // because EqualSid takes non-const pointers.
    for (Sid own : {ProcessUser(), ProcessDefaultOwner()})
        if (!own.empty() && ::EqualSid(sid, own.data()))
            return true;
    return false;
}

std::wstring SidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text))
        return {};
    std::wstring out(text);
    ::LocalFree(text);
    return out;
}

std::string AccountName(PSID sid)
{
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    // A name too long for its buffer makes the lookup fail, and the SID text is used instead. An
    // empty domain adds no backslash: S-1-1-0 gives plain "Everyone" on an English system.
    if (sid != nullptr && ::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return domainSize > 0 ? Utf8(domain) + "\\" + Utf8(name) : Utf8(name);
    return Utf8(SidText(sid));
}

SecurityDescriptor FromSddl(const std::wstring& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return SecurityDescriptor(descriptor);
}

}  // namespace solvane::platform::windows
