#pragma once
// One exchange of the firmware download: one AMS frame out, one receive back.

#include "ads/AdsDef.h"
#include "platform/Socket.h"

#include <chrono>
#include <cstdint>
#include <span>

namespace solvane::firmware {

// How the exchange waits on a non-blocking socket: for room to send and for
// the reply, each until its own deadline (a signal cuts neither short), in
// slices that serve the caller between them.
struct FrameWaits {
    std::chrono::microseconds room;   // a send waits this long for the peer to take the frame
    std::chrono::microseconds reply;  // the reply is awaited this long
    const platform::WaitSlices* slices = nullptr;
};

// Builds the frame (AMS/TCP header, AMS header with state flags 0, the data),
// sends it whole and receives once, at most 1024 bytes: on a blocking socket
// waiting as long as the socket's time-outs allow, on a non-blocking one as
// waits says. True when that reply acknowledges the frame: at least a whole
// 38-byte frame head, with the frame's command id and invoke id and error
// code 0. A failed send never ends the process (no SIGPIPE).
bool SendAmsFrame(const ads::AmsAddr& target, const ads::AmsAddr& source, platform::SocketHandle socket,
                  std::uint16_t commandId, std::span<const std::uint8_t> data, std::uint32_t invokeId,
                  const FrameWaits* waits = nullptr);

}  // namespace solvane::firmware
