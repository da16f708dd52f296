#pragma once
// The firmware image the program carries: records of 2060 bytes back to back,
// read-only. The program never reads the records; it hands them on whole.

#include <cstddef>
#include <cstdint>
#include <span>

namespace solvane::firmware {

class FirmwareImage {
public:
    explicit FirmwareImage(std::span<const std::uint8_t> bytes);

    // The image embedded in the program (resource Firmware 1).
    static FirmwareImage Embedded();

    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    std::size_t RecordCount() const;
    // Record k, counting from 0: the 2060 bytes at k * 2060.
    std::span<const std::uint8_t> Record(std::size_t k) const;

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace solvane::firmware
