#pragma once
// What a connection's parts share: the port's life (LinkConnection), the
// poll thread and the command exchange work on these fields, every one
// guarded by the one process-wide link lock. The lock is held only for
// copies and stores, never while a request is on the wire or an answer is
// awaited: the window's thread never waits for the network.

#include "ads/AdsDef.h"
#include "link/DeviceBlocks.h"
#include "link/LinkOwner.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace solvane::link {

// The process-wide link lock.
std::mutex& LinkLock();

struct LinkFields {
    long adsPort = 0;
    ads::AmsAddr controllerAddress{};
    std::uint32_t sequenceCounter = 0;
    bool commandPending = false;
    // The last command went unanswered: the next one's wait is not held to
    // the clock's least real time for an answer, so a silent controller's
    // paths stay as fast as the clock runs.
    bool lastUnanswered = false;
    DeviceCommand commandArea{};
    DeviceCommand answerArea{};
    StatusBlock statusBlock{};
    bool connected = false;
    LinkOwner* owner = nullptr;
    // The connect's status read took this long: the poll thread's first
    // measure of the round trip.
    std::chrono::steady_clock::duration connectRoundTrip{};
};

// Posts WM_DEVICE_NOTIFY to the owner's window, if there is an owner. Called
// without the link lock: posting never waits for the receiver.
inline void PostTo(LinkOwner* owner, int code, int value)
{
    if (owner != nullptr)
        owner->Notify(code, value);
}

}  // namespace solvane::link
