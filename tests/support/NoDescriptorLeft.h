#pragma once
// Leaves a process no descriptor to open (each further one is refused with
// EMFILE), so that whatever needs one fails there: its soft limit lowered
// to the descriptors it has, the hard limit kept, so that the caller can
// put the old limit back.

#include <sys/resource.h>
#include <unistd.h>

namespace solvane::test {

inline bool LeaveNoDescriptor()
{
    // Every number from the lowest free one on is beyond the limit.
    const int lowest = ::dup(0);
    if (lowest < 0)
        return false;
    ::close(lowest);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace solvane::test
