#pragma once
// Where the instrument controller keeps what the host and the controller
// share: the flag memory's index group with the command, answer and status
// areas, the ADS ports, and the loader's command ids for the firmware
// download. The link, the download and the simulated controller all read
// these; nothing else writes the numbers down.

#include "instrument/ControllerBlocks.h"

#include <cstdint>

namespace solvane::instrument {

// Flag memory of the controller's PLC.
inline constexpr std::uint32_t kFlagIndexGroup = 0x4020;

struct MemoryArea {
    std::uint32_t offset;
    std::uint32_t size;
    constexpr std::uint32_t End() const { return offset + size; }
};

// Written by the host, carried out by the controller program.
inline constexpr MemoryArea kCommandArea{100, sizeof(DeviceCommand)};
// The controller's answer to the last command it carried out.
inline constexpr MemoryArea kAnswerArea{132, sizeof(DeviceCommand)};
// Kept current by the controller program.
inline constexpr MemoryArea kStatusArea{164, sizeof(StatusBlock)};

// The poll thread reads the answer and the status in one request.
inline constexpr MemoryArea kPollRead{kAnswerArea.offset, kAnswerArea.size + kStatusArea.size};
static_assert(kStatusArea.offset == kAnswerArea.End(), "the poll read needs the status right behind the answer");
static_assert(kPollRead.size == 77);
// Connect reads the status with room for the host's four derived values,
// whose bytes it ignores.
inline constexpr MemoryArea kConnectStatusRead{kStatusArea.offset, 61};

// ADS port of the controller's PLC runtime.
inline constexpr std::uint16_t kControllerAdsPort = 800;

// AMS command ids of the controller's firmware loader (not ADS commands).
inline constexpr std::uint16_t kLoaderMessage = 0x5001;
inline constexpr std::uint16_t kLoaderRecord = 0x5006;

}  // namespace solvane::instrument
