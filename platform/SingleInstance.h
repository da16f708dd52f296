#pragma once
// A named lock held for the life of the process: the kernel releases it when
// the process ends in any way, killed included, so a crashed copy never
// blocks the next start.
//
// A lock that cannot be taken is said so, with the reason: what it guards
// must not go on then, as another copy could be running unseen.
//
// A name that begins with "Global\" is one lock for the whole machine: the
// programs of every user of it share the name. On Linux it is a name in the
// abstract socket namespace (of the machine's network namespace), which
// exists only while a process holds it: no file that one user could make
// first and keep from the others, nothing in it to read. On Windows it is a
// mutex of the Global\ namespace whose access list lets every account see
// it and none change it. Any other name is the user's session's.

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
    // Whose process holds a lock held elsewhere, as far as the system says.
    enum class Holder {
        Unknown,
        ThisUser,
        OtherUser,  // HolderName() names the user when the system does
    };

    // Lock scoped to the user's session: in the user's runtime directory
    // ($XDG_RUNTIME_DIR), or without one in a folder of the user's own
    // ($TMPDIR or /tmp, solvane-fwupdate-<uid>, private to the user); on
    // Windows a named mutex of the session. A Global\ name: the machine's.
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
    // Who holds it, when HeldElsewhere.
    Holder GetHolder() const { return holder_; }
    // The other user's name (or number), when the system tells it.
    const std::string& HolderName() const { return holderName_; }

    // Where the lock lives, for messages: its file, its abstract socket's
    // name (@...), or the mutex's name.
    static std::string PathFor(const std::string& name);

private:
    void TakeMachineWide(const std::string& name);

    std::intptr_t handle_ = -1;  // the lock file's or socket's descriptor, or the mutex's handle
    State state_ = State::NotTaken;
    Holder holder_ = Holder::Unknown;
    std::string reason_;
    std::string holderName_;
};

// The prefix of a lock name that is the whole machine's.
inline constexpr char kMachineWide[] = "Global\\";

// The name of the lock that keeps two updates or restores of one instrument
// apart, whichever program of whichever user of the machine runs them; from
// the address's dotted text where the caller has it already.
std::string InstrumentLockNameFor(const std::string& addressText);
std::string InstrumentLockName(const IPv4& address);

}  // namespace solvane::platform
