#pragma once
// A named lock held for the life of the process: the kernel releases it when
// the process ends in any way, killed included, so a crashed copy never
// blocks the next start.
//
// A lock that cannot be taken is said so, with the reason: what it guards
// must not go on then, as another copy could be running unseen.

#include "platform/HostAddress.h"

#include <cstdint>
#include <string>

namespace solvane::platform {

class SingleInstanceLock {
public:
    enum class State {
        Held,           // this process holds it
        HeldElsewhere,  // another process holds it
        NotTaken,       // its file could not be made or locked; Reason() says why
    };

    // Lock scoped to the user's session: in the user's runtime directory
    // ($XDG_RUNTIME_DIR), or without one in a folder of the user's own
    // ($TMPDIR or /tmp, solvane-fwupdate-<uid>, private to the user); on
    // Windows a named mutex of the session.
    explicit SingleInstanceLock(const std::string& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    State GetState() const { return state_; }
    bool Held() const { return state_ == State::Held; }
    // True when another process holds the lock of the same name.
    bool AlreadyExists() const { return state_ == State::HeldElsewhere; }
    // Why the lock was not taken (empty unless NotTaken).
    const std::string& Reason() const { return reason_; }

    static std::string PathFor(const std::string& name);

private:
    std::intptr_t handle_ = -1;  // the lock file's descriptor, or the mutex's handle
    State state_ = State::NotTaken;
    std::string reason_;
};

// The name of the lock that keeps two updates or restores of one instrument
// apart, whichever program of the user runs them.
std::string InstrumentLockName(const IPv4& address);

}  // namespace solvane::platform
