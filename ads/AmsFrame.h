#pragma once
// The AMS/TCP frame: 6-byte AMS/TCP header, 32-byte AMS header, ADS data.
// Shared by the client and the simulated controller, so both sides build and
// check frames with the same code.

#include "ads/AdsDef.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace solvane::ads {

#pragma pack(push, 1)
struct AmsTcpHeader {
    std::uint16_t reserved;
    std::uint32_t length;  // bytes after this header: 32 + data length
};
struct AmsHeader {
    AmsNetId targetNetId;
    std::uint16_t targetPort;
    AmsNetId sourceNetId;
    std::uint16_t sourcePort;
    std::uint16_t commandId;
    std::uint16_t stateFlags;
    std::uint32_t dataLength;
    std::uint32_t errorCode;
    std::uint32_t invokeId;
};
#pragma pack(pop)
static_assert(sizeof(AmsTcpHeader) == 6);
static_assert(sizeof(AmsHeader) == 32);

inline constexpr std::size_t kFrameHeadSize = sizeof(AmsTcpHeader) + sizeof(AmsHeader);  // 38

// One frame taken apart; data points into the buffer it was parsed from.
struct AmsFrameView {
    std::uint16_t reserved = 0;
    AmsHeader header{};
    std::span<const std::uint8_t> data;
};

// The header of a request from source to target.
AmsHeader RequestHeader(const AmsAddr& target, const AmsAddr& source, std::uint16_t commandId,
                        std::uint32_t invokeId, std::uint16_t stateFlags = kFlagsRequest);

// The header of the answer to request: the two addresses swapped, the same
// command and invoke id.
AmsHeader ReplyHeaderFor(const AmsHeader& request, std::uint16_t stateFlags = kFlagsResponse,
                         std::uint32_t errorCode = 0);

// Appends one whole frame to out.
void AppendFrame(std::vector<std::uint8_t>& out, const AmsHeader& header,
                 std::span<const std::uint8_t> data, std::uint16_t reserved = 0);

enum class FrameStatus { Complete, NeedMore, Malformed };

// Looks at the start of a byte stream. Complete: *frame is filled and *size
// holds the bytes it spans. NeedMore: the stream holds a valid beginning.
// Malformed: the AMS/TCP length is below 32, above maxLength, or disagrees
// with the AMS header's data length; the stream cannot be resynchronised.
FrameStatus ParseFrame(std::span<const std::uint8_t> stream, std::size_t maxLength,
                       AmsFrameView* frame, std::size_t* size);

// Little-endian field access on unaligned bytes.
inline std::uint16_t GetU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void AppendU16(std::vector<std::uint8_t>& v, std::uint16_t x)
{
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
inline void AppendU32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Decoding of the ADS replies the client asks for. Each checks the length of
// the reply data before it reads a field. Results are ADS result codes; a
// reply that does not fit the command gives kErrClientSyncResInvalid.
long DecodeReadReply(std::span<const std::uint8_t> data, std::uint32_t requested, void* out);
long DecodeResultOnlyReply(std::span<const std::uint8_t> data);
long DecodeReadStateReply(std::span<const std::uint8_t> data, std::uint16_t* adsState, std::uint16_t* deviceState);
// name gets kDeviceNameSize + 1 bytes, always NUL-terminated.
long DecodeDeviceInfoReply(std::span<const std::uint8_t> data, char* name, AdsVersion* version);

}  // namespace solvane::ads
