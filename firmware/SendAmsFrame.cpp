#include "firmware/SendAmsFrame.h"

#include "ads/AmsFrame.h"
#include "platform/Socket.h"

#include <array>
#include <cstring>
#include <vector>

namespace solvane::firmware {

bool SendAmsFrame(const ads::AmsAddr& target, const ads::AmsAddr& source, platform::SocketHandle socket,
                  std::uint16_t commandId, std::span<const std::uint8_t> data, std::uint32_t invokeId,
                  const FrameWaits* waits)
{
    // State flags 0: the loader's frames are no ADS requests.
    const ads::AmsHeader header = ads::RequestHeader(target, source, commandId, invokeId, 0);
    std::vector<std::uint8_t> frame;
    frame.reserve(ads::kFrameHeadSize + data.size());
    ads::AppendFrame(frame, header, data);

    // A failed send shows up as a missing reply; the controller may have
    // closed the connection, which must not end the process.
    std::array<std::uint8_t, 1024> reply;
    long received;
    if (waits != nullptr) {
        const auto after = [](std::chrono::microseconds wait) {
            return std::chrono::steady_clock::now() + wait;
        };
        platform::SendAllBefore(socket, frame, after(waits->room), waits->slices);
        received = platform::ReceiveBefore(socket, reply, after(waits->reply), waits->slices);
    } else {
        [[maybe_unused]] const long sent = platform::Send(socket, frame);
        received = platform::Receive(socket, reply);
    }
    // Fields past the bytes that arrived would be judged from stale memory.
    if (received < static_cast<long>(ads::kFrameHeadSize))
        return false;
    ads::AmsHeader answer;
    std::memcpy(&answer, reply.data() + sizeof(ads::AmsTcpHeader), sizeof answer);
    return answer.commandId == commandId && answer.errorCode == 0 && answer.invokeId == invokeId;
}

}  // namespace solvane::firmware
