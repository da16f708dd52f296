// Any bytes as the controller's reply to one frame of the download.
//
// The reply waits on the other end of a socket pair before the exchange, so
// the one receive takes it at once (an empty reply is a closed connection).
// The verdict must follow from the bytes that were received and nothing
// else, and the frame that went out must be the one asked for.
//
// Input: bit 0 of the last byte picks the command id (opening message or
// record), its upper bits the invoke id; the rest is the reply.

#include "ads/AmsFrame.h"
#include "firmware/SendAmsFrame.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace solvane;

namespace {

const ads::AmsAddr kTarget{ads::AmsNetId{{127, 0, 0, 1, 1, 1}}, 800};
const ads::AmsAddr kSource{ads::AmsNetId{{127, 0, 0, 2, 1, 1}}, 32779};
constexpr std::uint8_t kData[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x06};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    const std::uint8_t selector = provider.ConsumeIntegral<std::uint8_t>();
    const std::vector<std::uint8_t> reply = provider.ConsumeRemainingBytes<std::uint8_t>();
    const std::uint16_t command = (selector & 1) != 0 ? 0x5006 : 0x5001;
    const std::uint32_t invokeId = selector >> 1;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    std::size_t written = 0;
    while (written < reply.size()) {
        const ssize_t n = ::send(fds[1], reply.data() + written, reply.size() - written, MSG_DONTWAIT);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // Nothing more comes: the receive ends instead of waiting.
    ::shutdown(fds[1], SHUT_WR);

    const bool verdict = firmware::SendAmsFrame(kTarget, kSource, fds[0], command, kData, invokeId);

    // The one receive takes at most 1024 bytes of what waits.
    const std::size_t received = std::min<std::size_t>(written, 1024);
    const std::uint8_t* r = reply.data();
    const bool expected = received >= ads::kFrameHeadSize && ads::GetU16(r + 22) == command &&
                          ads::GetU32(r + 30) == 0 && ads::GetU32(r + 34) == invokeId;
    Check(verdict == expected);

    // The frame went out whole, with the command and invoke id asked for.
    std::uint8_t frame[ads::kFrameHeadSize + sizeof kData + 1];
    const ssize_t n = ::recv(fds[1], frame, sizeof frame, MSG_DONTWAIT);
    Check(n == static_cast<ssize_t>(ads::kFrameHeadSize + sizeof kData));
    Check(ads::GetU32(frame + 2) == 32 + sizeof kData && ads::GetU16(frame + 22) == command &&
          ads::GetU16(frame + 24) == 0 && ads::GetU32(frame + 34) == invokeId &&
          std::memcmp(frame + ads::kFrameHeadSize, kData, sizeof kData) == 0);

    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
