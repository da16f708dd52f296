/*
 * Builds AMS/TCP frames in memory and takes them apart again, keeping no state between calls. For
 * sending, a header from RequestHeader or ReplyHeaderFor goes to AppendFrame, which fills in both
 * lengths. For receiving, ParseFrame finds one frame at the start of the bytes collected so far,
 * and the decoder for the command then reads that frame's data. Decoders of replies with more than
 * a result look at the result first, so an error sent without the other fields still reaches the
 * caller.
 */
#include "ads/AmsFrame.h"

#include <cstring>

namespace solvane::ads {

AmsHeader RequestHeader(const AmsAddr& target, const AmsAddr& source, std::uint16_t commandId,
                        std::uint32_t invokeId, std::uint16_t stateFlags)
{
    // Zeroed so that errorCode is 0 in a request; dataLength stays 0 until AppendFrame sets it.
    AmsHeader h{};
    h.targetNetId = target.netId;
    h.targetPort = target.port;
    h.sourceNetId = source.netId;
    h.sourcePort = source.port;
    h.commandId = commandId;
    h.stateFlags = stateFlags;
    h.invokeId = invokeId;
    return h;
}

AmsHeader ReplyHeaderFor(const AmsHeader& request, std::uint16_t stateFlags, std::uint32_t errorCode)
{
    AmsHeader h = RequestHeader({request.sourceNetId, request.sourcePort}, {request.targetNetId, request.targetPort},
                                request.commandId, request.invokeId, stateFlags);
    h.errorCode = errorCode;
    return h;
}

void AppendFrame(std::vector<std::uint8_t>& out, const AmsHeader& header,
                 std::span<const std::uint8_t> data, std::uint16_t reserved)
{
    // Kept as an offset because resize may move the storage. For the same reason data must not
    // point into out.
    const std::size_t start = out.size();
    out.resize(start + kFrameHeadSize + data.size());
    std::uint8_t* p = out.data() + start;
    PutU16(p, reserved);
    // With 12 bytes of data this is 32 + 12 = 44, and the whole frame takes 50 bytes.
    PutU32(p + 2, static_cast<std::uint32_t>(sizeof(AmsHeader) + data.size()));
    // The caller's dataLength is overwritten, so the two lengths agree as ParseFrame demands.
    AmsHeader h = header;
    h.dataLength = static_cast<std::uint32_t>(data.size());
    std::memcpy(p + sizeof(AmsTcpHeader), &h, sizeof h);
    if (!data.empty())
        std::memcpy(p + kFrameHeadSize, data.data(), data.size());
}

FrameStatus ParseFrame(std::span<const std::uint8_t> stream, std::size_t maxLength,
                       AmsFrameView* frame, std::size_t* size)
{
    if (stream.size() < sizeof(AmsTcpHeader))
        return FrameStatus::NeedMore;
    const std::uint32_t length = GetU32(stream.data() + 2);
    // Checked as soon as 6 bytes are there, so a bad length is refused instead of waited for. The
    // lower bound also keeps the subtraction below from wrapping.
    if (length < sizeof(AmsHeader) || length > maxLength)
        return FrameStatus::Malformed;
    if (stream.size() < sizeof(AmsTcpHeader) + sizeof(AmsHeader))
        return FrameStatus::NeedMore;
    AmsHeader header;
    std::memcpy(&header, stream.data() + sizeof(AmsTcpHeader), sizeof header);
    if (header.dataLength != length - sizeof(AmsHeader))
        return FrameStatus::Malformed;
    const std::size_t total = sizeof(AmsTcpHeader) + length;
    if (stream.size() < total)
        return FrameStatus::NeedMore;
    // The outputs are written only from here on; NeedMore and Malformed leave them untouched.
    frame->reserved = GetU16(stream.data());
    frame->header = header;
    frame->data = stream.subspan(kFrameHeadSize, header.dataLength);
    *size = total;
    return FrameStatus::Complete;
}

long DecodeReadReply(std::span<const std::uint8_t> data, std::uint32_t requested, void* out)
{
    // Some devices answer a failed read with the result alone.
    if (data.size() < 4)
        return kErrClientSyncResInvalid;
    const long result = static_cast<long>(GetU32(data.data()));
    if (result != kNoError)
        return result;
    if (data.size() < 8)
        return kErrClientSyncResInvalid;
    const std::uint32_t length = GetU32(data.data() + 4);
    // A 77-byte read must bring 85 bytes: result, length, then the 77.
    if (length != data.size() - 8)
        return kErrClientSyncResInvalid;
    // A consistent reply of another size than requested gets its own error, and out is not
    // written.
    if (length != requested)
        return kErrInvalidSize;
    if (length > 0)
        std::memcpy(out, data.data() + 8, length);
    return kNoError;
}

long DecodeResultOnlyReply(std::span<const std::uint8_t> data)
{
    if (data.size() != 4)
        return kErrClientSyncResInvalid;
    return static_cast<long>(GetU32(data.data()));
}

long DecodeReadStateReply(std::span<const std::uint8_t> data, std::uint16_t* adsState, std::uint16_t* deviceState)
{
    if (data.size() < 4)
        return kErrClientSyncResInvalid;
    if (const long result = static_cast<long>(GetU32(data.data())); result != kNoError)
        return result;
    if (data.size() != 8)
        return kErrClientSyncResInvalid;
    *adsState = GetU16(data.data() + 4);
    *deviceState = GetU16(data.data() + 6);
    return kNoError;
}

long DecodeDeviceInfoReply(std::span<const std::uint8_t> data, char* name, AdsVersion* version)
{
    if (data.size() < 4)
        return kErrClientSyncResInvalid;
    if (const long result = static_cast<long>(GetU32(data.data())); result != kNoError)
        return result;
    // Result (4 bytes), version, revision, build (2 bytes), then the fixed-size name.
    if (data.size() != 8 + kDeviceNameSize)
        return kErrClientSyncResInvalid;
    version->version = data[4];
    version->revision = data[5];
    version->build = GetU16(data.data() + 6);
    std::memcpy(name, data.data() + 8, kDeviceNameSize);
    // The name may fill its whole field without a NUL, hence the extra byte.
    name[kDeviceNameSize] = '\0';
    return kNoError;
}

}  // namespace solvane::ads
