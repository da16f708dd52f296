#pragma once
// The computer kept awake while the instrument is stopped: the update tells
// the person to touch nothing for several minutes, and the system's idle
// timer counts from the last input. Linux: a logind inhibitor (sleep and
// idle), as firmware updaters take; Windows: a power request. Taken for as
// long as the object lives; where the system cannot give one (no logind in
// a container or a minimal machine), the update goes on and says so.

#include <cstdint>
#include <functional>
#include <string>

namespace solvane::platform {

// Why the computer is kept awake, as the system shows it.
inline constexpr char kStayAwakeReason[] = "Updating the Solvane firmware";
// Who keeps it awake (logind lists it).
inline constexpr char kStayAwakeWho[] = "fwupdate";

class StayAwake {
public:
    // say: told once why sleep could not be held off, when it could not.
    explicit StayAwake(const std::function<void(const std::string&)>& say = {});
    ~StayAwake();
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;

    bool Held() const { return held_; }

private:
    bool held_ = false;
    // The system's own: logind's file descriptor, or the power request.
    std::intptr_t handle_ = -1;
    [[maybe_unused]] unsigned requests_ = 0;  // Windows: which requests were set on it
};

// What is said when sleep could not be held off, with why.
std::string SleepNotHeldOffText(const std::string& why);

}  // namespace solvane::platform
