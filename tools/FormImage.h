#pragma once
// Turning a raw firmware file into the record form the controller takes.

#include <cstdint>
#include <span>
#include <vector>

namespace solvane::tools {

// Cuts the firmware into 2048-byte pieces, one record each, numbered from 1,
// with payloadLength and bytesRemaining filled in and the last payload padded
// with zeros. The firmware must not be empty.
std::vector<std::uint8_t> FormImage(std::span<const std::uint8_t> firmware);

// True when the bytes start like an image in record form (a first record
// numbered 1 with a payloadLength of 1 to 2048). Such a file is checked as an
// image, never wrapped a second time, so that a damaged or truncated image is
// refused instead of being shipped inside a new one.
bool LooksLikeRecordForm(std::span<const std::uint8_t> bytes);

}  // namespace solvane::tools
