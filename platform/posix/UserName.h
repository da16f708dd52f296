#pragma once
// A user's name for messages, or "user <number>" when the system has none.

#include <pwd.h>
#include <sys/types.h>

#include <string>

namespace solvane::platform::posix {

inline std::string UserName(uid_t uid)
{
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

}  // namespace solvane::platform::posix
