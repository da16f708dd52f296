#pragma once
// Who this process is to Windows' access checks, and the access lists the
// platform gives what it makes: its token's user and default owner, as
// security identifiers and in the text form of access lists (SDDL).

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace solvane::platform::windows {

// A security identifier, copied.
using Sid = std::vector<BYTE>;

// The token's user; empty when it cannot be read.
Sid ProcessUser();
// The owner the token gives what the process makes (the user, or for an
// elevated administrator the Administrators group).
Sid ProcessDefaultOwner();

// Whether sid is this process's user or its default owner.
bool IsThisUser(PSID sid);

// S-1-5-..., or empty.
std::wstring SidText(PSID sid);
// DOMAIN\name of an account, or its S-1-... text when it has no name.
std::string AccountName(PSID sid);

// A security descriptor made from SDDL text, freed with LocalFree.
struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;
SecurityDescriptor FromSddl(const std::wstring& sddl);

}  // namespace solvane::platform::windows
