#pragma once

#include "config/DriverConfiguration.h"

namespace solvane::config {

// Focus position in percent of the current device's length for a flow ratio
// in percent: 100 for a column, 0 without a usable current device, -1 when the
// ratio has no position on the device.
float FocusPositionForRatio(const DriverConfiguration& configuration, float ratio);

}  // namespace solvane::config
