#pragma once
// The record form in which firmware travels to the controller, and the header
// of our own stand-in firmware. Shared by the build tool that forms the
// image, the download and the simulated controller that checks what arrives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace solvane::res {

inline constexpr std::size_t kRecordSize = 2060;
inline constexpr std::size_t kRecordHeaderSize = 12;
inline constexpr std::size_t kPayloadSize = 2048;

// Fields of one record, read from its first 12 bytes.
struct RecordHeader {
    std::uint32_t sequence;
    std::uint32_t payloadLength;
    std::uint32_t bytesRemaining;
};
RecordHeader ReadRecordHeader(const std::uint8_t* record);

// Checks every rule of the record form: whole non-zero multiple of 2060
// bytes, sequence 1, 2, 3, ..., full pieces except the last (1 to 2048),
// bytesRemaining counting down to 0, zero fill. Returns an empty string when
// the image holds, otherwise what is wrong.
std::string CheckImage(std::span<const std::uint8_t> image);

// Our stand-in firmware starts with "SLVNFW01", then the major and minor
// version bytes. The real firmware is opaque to the program; only the
// simulated controller reads this header to know what it now runs.
inline constexpr char kFirmwareMagic[8] = {'S', 'L', 'V', 'N', 'F', 'W', '0', '1'};
struct FirmwareVersion {
    std::uint8_t major;
    std::uint8_t minor;
};
std::optional<FirmwareVersion> ReadFirmwareVersion(std::span<const std::uint8_t> rawFirmware);

}  // namespace solvane::res
