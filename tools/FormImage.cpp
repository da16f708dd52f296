/*
 * Cuts a byte span into fixed-size records in one zero-filled buffer, each starting with three
 * little-endian 32-bit numbers.
 */
#include "tools/FormImage.h"

#include "resources/FirmwareFormat.h"

#include <algorithm>
#include <cstring>

namespace solvane::tools {

namespace {
void PutU32(std::uint8_t* p, std::uint32_t v)
{
    // Shifting puts the low byte first whatever the host's byte order.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<std::uint8_t> FormImage(std::span<const std::uint8_t> firmware)
{
    // Rounds up: with 2048-byte pieces, 2049 bytes need two records.
    const std::size_t count = (firmware.size() + res::kPayloadSize - 1) / res::kPayloadSize;
    std::vector<std::uint8_t> image(count * res::kRecordSize, 0);
    std::size_t remaining = firmware.size();
    for (std::size_t k = 0; k < count; ++k) {
        std::uint8_t* record = image.data() + k * res::kRecordSize;
        const std::size_t length = std::min(remaining, res::kPayloadSize);
        // Subtracted before the header is written, so the third number counts the bytes after this
        // record and is 0 in the last.
        remaining -= length;
        PutU32(record, static_cast<std::uint32_t>(k + 1));
        PutU32(record + 4, static_cast<std::uint32_t>(length));
        PutU32(record + 8, static_cast<std::uint32_t>(remaining));
        std::memcpy(record + res::kRecordHeaderSize, firmware.data() + k * res::kPayloadSize, length);
    }
    return image;
}

}  // namespace solvane::tools
