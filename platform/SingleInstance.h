#pragma once
// A named lock held for the life of the process: the kernel releases it when
// the process ends in any way, killed included, so a crashed copy never
// blocks the next start.

#include <cstdint>
#include <string>

namespace solvane::platform {

class SingleInstanceLock {
public:
    // Lock scoped to the user's session (a file in the user's runtime
    // directory on Linux, a named mutex of the session on Windows).
    explicit SingleInstanceLock(const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when another holder has the lock of the same name. On Linux a
    // lock file that cannot be created is not taken for another copy; on
    // Windows a lock that cannot be made counts as held (it fails closed).
    bool AlreadyExists() const { return alreadyExists_; }

    static std::string PathFor(const std::string& name);

private:
    std::intptr_t handle_ = -1;  // the lock file's descriptor, or the mutex's handle
    bool alreadyExists_ = false;
};

}  // namespace solvane::platform
