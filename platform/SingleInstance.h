#pragma once
// A named lock held for the life of the process: the kernel releases it when
// the process ends in any way, killed included, so a crashed copy never
// blocks the next start.

#include <string>

namespace solvane::platform {

class SingleInstanceLock {
public:
    // Lock scoped to the user's session (the user's runtime directory).
    explicit SingleInstanceLock(const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when another process holds the lock of the same name. A lock file
    // that cannot be created is not taken for another copy.
    bool AlreadyExists() const { return alreadyExists_; }

    static std::string PathFor(const std::string& name);

private:
    int fd_ = -1;
    bool alreadyExists_ = false;
};

}  // namespace solvane::platform
