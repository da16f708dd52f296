#pragma once
// The link's view of the controller's blocks: the shared records and map,
// and the host's status record with the four values it derives.

#include "instrument/ControllerMap.h"
#include "instrument/Parameters.h"

namespace solvane::link {

using instrument::DeviceCommand;
using instrument::DeviceParameters;
using instrument::StatusBlock;
using instrument::CommandCode;
using instrument::kCommandNone;
using instrument::kWriteParameter;
using instrument::kReadParameter;
using instrument::kAnnounceHost;
using instrument::kReleaseHost;
using instrument::FirmwareVersion;
using instrument::DecodeFirmwareVersion;
using instrument::RoundTo;

#pragma pack(push, 1)

// The status block followed by the four values the host computes from it.
struct DeviceStatus {
    std::int16_t state;
    std::int16_t stateDetail;
    std::uint32_t errorCode;
    float refFlow;
    float gateFlow;
    std::uint8_t reserved[16];
    float partFlow;
    float inFlowA;
    float inFlowB;
    std::uint8_t focusMode;
    float focusPositionPercent;
    float inletFlow;
    float outletFlow;
    float flowRatioPercent;
};

#pragma pack(pop)

static_assert(sizeof(DeviceStatus) == 61);
static_assert(offsetof(DeviceStatus, focusPositionPercent) == sizeof(StatusBlock));
static_assert(offsetof(DeviceStatus, flowRatioPercent) == 57);
static_assert(sizeof(DeviceStatus) == instrument::kConnectStatusRead.size);

}  // namespace solvane::link
