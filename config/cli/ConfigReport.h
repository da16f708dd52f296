#pragma once
// What solvane-config found in a document, before it is written as text or
// JSON.

#include "config/ChannelGeometry.h"
#include "config/DocumentError.h"
#include "config/DriverConfiguration.h"
#include "config/SepDevKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvane::config::cli {

struct DeviceSummary {
    std::int32_t id = 0;
    std::string name;
    SepDevKind kind = SepDevKind::OtherDevice;
};

struct FocusPosition {
    float ratio = 0;     // flow ratio, percent
    float position = 0;  // percent of the device length; -1: none
};

struct DeviceDetails {
    DeviceSummary device;
    std::optional<ChannelGeometry> geometry;  // none: a parameter it needs is missing
    std::vector<FocusPosition> focusPositions;
};

struct ConfigReport {
    std::string source;  // the file name, or "<built-in>"
    bool strict = false;
    std::vector<DocumentError> errors;  // none: the document loaded
    std::vector<DeviceSummary> devices;
    std::optional<DeviceDetails> device;  // asked for with --device
};

// "Channel", "FritFlowChannel", "Fibre", "Column" or "OtherDevice".
const char* KindName(SepDevKind kind);

// Every device of the configuration, by id.
std::vector<DeviceSummary> ListDevices(const DriverConfiguration& configuration);

// The device's geometry and its focus position for each ratio, as the
// instrument computes them with the device as its current one; none when the
// configuration holds no such device. Sets the current device id.
std::optional<DeviceDetails> DescribeDevice(DriverConfiguration& configuration, std::int32_t id,
                                            const std::vector<float>& ratios);

}  // namespace solvane::config::cli
