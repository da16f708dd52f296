// The deadline-bound waits of Socket.h, written once on the system's own
// calls there: poll for readiness in slices, then move the bytes without
// waiting.

#include "platform/Socket.h"

#include <chrono>

namespace solvane::platform {

namespace {

// Waits for the events until the deadline; true when they came. A signal
// only shortens one slice, and the wait goes on for the time left.
bool ReadyBefore(SocketHandle socket, short events, SteadyTime deadline, const WaitSlices* slices)
{
    for (;;) {
        const int left = PollMilliseconds(deadline);
        if (left <= 0)
            return false;
        const int waitMs = slices != nullptr && slices->next ? slices->next(deadline) : left;
        PollEntry entry{socket, static_cast<short>(events | kPollHangUp)};
        const auto start = std::chrono::steady_clock::now();
        const int rc = Poll(std::span(&entry, 1), waitMs);
        if (slices != nullptr && slices->after)
            slices->after(start, waitMs, rc == 0);
        if (rc > 0)
            return true;
        if (rc < 0 && LastSocketError() != SocketError::Interrupted)
            return false;
    }
}

}  // namespace

bool SendAllBefore(SocketHandle socket, std::span<const std::uint8_t> bytes, SteadyTime deadline,
                   const WaitSlices* slices)
{
    while (!bytes.empty()) {
        const long n = Send(socket, bytes, true);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
            continue;
        }
        const SocketError error = n < 0 ? LastSocketError() : SocketError::Other;
        if (error == SocketError::Interrupted)
            continue;
        if (error != SocketError::WouldBlock || !ReadyBefore(socket, kPollWritable, deadline, slices))
            return false;
    }
    return true;
}

long ReceiveBefore(SocketHandle socket, std::span<std::uint8_t> bytes, SteadyTime deadline,
                   const WaitSlices* slices)
{
    for (;;) {
        const long n = Receive(socket, bytes, true);
        if (n >= 0)
            return n;
        const SocketError error = LastSocketError();
        if (error == SocketError::Interrupted)
            continue;
        if (error != SocketError::WouldBlock || !ReadyBefore(socket, kPollReadable, deadline, slices))
            return -1;
    }
}

}  // namespace solvane::platform
