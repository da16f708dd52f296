#pragma once
// One exchange of the firmware download: one AMS frame out, one receive back.

#include "ads/AdsDef.h"
#include "platform/SocketHandle.h"

#include <cstdint>
#include <span>

namespace solvane::firmware {

// Builds the frame (AMS/TCP header, AMS header with state flags 0, the data),
// sends it with one send call and receives once, at most 1024 bytes, waiting
// as long as the socket's receive time-out allows. True when that reply
// acknowledges the frame: at least a whole 38-byte frame head, with the
// frame's command id and invoke id and error code 0. A failed send never
// ends the process (no SIGPIPE).
bool SendAmsFrame(const ads::AmsAddr& target, const ads::AmsAddr& source, platform::SocketHandle socket,
                  std::uint16_t commandId, std::span<const std::uint8_t> data, std::uint32_t invokeId);

}  // namespace solvane::firmware
