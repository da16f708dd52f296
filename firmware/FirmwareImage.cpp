/*
 * Views the embedded firmware resource as fixed-size records without copying its bytes.
 */
#include "firmware/FirmwareImage.h"

#include "resources/FirmwareFormat.h"
#include "resources/Resources.h"

namespace solvane::firmware {

FirmwareImage::FirmwareImage(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

FirmwareImage FirmwareImage::Embedded()
{
    return FirmwareImage(res::Find(res::ResourceType::Firmware, 1));
}

std::size_t FirmwareImage::RecordCount() const
{
    // Whole records only: 4121 bytes give 2, the last byte left out.
    return bytes_.size() / res::kRecordSize;
}

std::span<const std::uint8_t> FirmwareImage::Record(std::size_t k) const
{
    // Callers keep k below RecordCount().
    return bytes_.subspan(k * res::kRecordSize, res::kRecordSize);
}

}  // namespace solvane::firmware
