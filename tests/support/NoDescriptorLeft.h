#pragma once
// Leaves a process no descriptor to open (each further one is refused with
// EMFILE), so that whatever needs one fails there: for a child process of a
// test's own, never the test's process itself.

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
    const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace solvane::test
