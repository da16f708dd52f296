/*
 * Decodes the little-endian headers of firmware records, checks a whole image against the record
 * form and reads the version from a raw firmware's header. CheckImage walks the image twice: once
 * to add up the payload lengths, then to compare each record with what that sum leaves.
 */
#include "resources/FirmwareFormat.h"

#include <cstring>

namespace solvane::res {

namespace {
// Built byte by byte, so neither the pointer's alignment nor the host's byte order matters: 01 02
// 00 00 gives 513.
std::uint32_t U32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace

RecordHeader ReadRecordHeader(const std::uint8_t* record)
{
    return RecordHeader{U32(record), U32(record + 4), U32(record + 8)};
}

std::string CheckImage(std::span<const std::uint8_t> image)
{
    // Everything below relies on this: at least one record, and each of them complete.
    if (image.empty() || image.size() % kRecordSize != 0)
        return "image size " + std::to_string(image.size()) + " is not a whole, non-zero multiple of " +
               std::to_string(kRecordSize);
    const std::size_t count = image.size() / kRecordSize;
    // 64 bits wide, because the lengths added here are still unchecked and could overflow 32.
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < count; ++k)
        total += ReadRecordHeader(image.data() + k * kRecordSize).payloadLength;
    std::uint64_t remaining = total;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* record = image.data() + k * kRecordSize;
        const RecordHeader h = ReadRecordHeader(record);
        const std::string where = "record " + std::to_string(k + 1) + ": ";
        if (h.sequence != k + 1)
            return where + "sequence is " + std::to_string(h.sequence);
        const bool last = k + 1 == count;
        if (!last && h.payloadLength != kPayloadSize)
            return where + "payloadLength is " + std::to_string(h.payloadLength) + ", not 2048";
        if (last && (h.payloadLength < 1 || h.payloadLength > kPayloadSize))
            return where + "payloadLength of the last record is " + std::to_string(h.payloadLength);
        // Payloads of 2048, 2048 and 100 total 4196, so the records must say 2148, 100 and 0.
        remaining -= h.payloadLength;
        if (h.bytesRemaining != remaining)
            return where + "bytesRemaining is " + std::to_string(h.bytesRemaining) + ", expected " +
                   std::to_string(remaining);
        // The length is known to be at most 2048 by now, so the start stays within the record; a
        // payload of 100 has its fill from byte 112 to 2059.
        for (std::size_t i = kRecordHeaderSize + h.payloadLength; i < kRecordSize; ++i)
            if (record[i] != 0)
                return where + "fill byte at payload offset " + std::to_string(i - kRecordHeaderSize) +
                       " is not zero";
    }
    return {};
}

std::optional<FirmwareVersion> ReadFirmwareVersion(std::span<const std::uint8_t> rawFirmware)
{
    // Ten bytes at least: eight of magic, then major and minor.
    if (rawFirmware.size() < sizeof kFirmwareMagic + 2)
        return std::nullopt;
    if (std::memcmp(rawFirmware.data(), kFirmwareMagic, sizeof kFirmwareMagic) != 0)
        return std::nullopt;
    return FirmwareVersion{rawFirmware[8], rawFirmware[9]};
}

}  // namespace solvane::res
