#include "firmware/SendAmsFrame.h"

#include "ads/AmsFrame.h"

#include <sys/socket.h>

#include <array>
#include <vector>

namespace solvane::firmware {

bool SendAmsFrame(const ads::AmsAddr& target, const ads::AmsAddr& source, int socket,
                  std::uint16_t commandId, std::span<const std::uint8_t> data, std::uint32_t invokeId)
{
    ads::AmsHeader header{};
    header.targetNetId = target.netId;
    header.targetPort = target.port;
    header.sourceNetId = source.netId;
    header.sourcePort = source.port;
    header.commandId = commandId;
    header.stateFlags = 0;  // the loader's frames are no ADS requests
    header.errorCode = 0;
    header.invokeId = invokeId;
    std::vector<std::uint8_t> frame;
    frame.reserve(ads::kFrameHeadSize + data.size());
    ads::AppendFrame(frame, header, data);

    // A failed send shows up as a missing reply; the controller may have
    // closed the connection, which must not end the process.
    [[maybe_unused]] const ssize_t sent = ::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL);

    std::array<std::uint8_t, 1024> reply;
    const ssize_t received = ::recv(socket, reply.data(), reply.size(), 0);
    // Fields past the bytes that arrived would be judged from stale memory.
    if (received < static_cast<ssize_t>(ads::kFrameHeadSize))
        return false;
    return ads::GetU16(reply.data() + 22) == commandId && ads::GetU32(reply.data() + 30) == 0 &&
           ads::GetU32(reply.data() + 34) == invokeId;
}

}  // namespace solvane::firmware
