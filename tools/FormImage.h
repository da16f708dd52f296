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

}  // namespace solvane::tools
