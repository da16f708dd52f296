#pragma once

#include "config/CalibrationPoint.h"
#include "config/Parameter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace solvane::config {

struct SeparationDevice {
    std::int32_t id = 0;
    std::string Name;
    std::map<std::string, Parameter> Parameters;
    // Carried with the device for tools that show the curve; no lookup reads it.
    std::vector<CalibrationPoint> CalibrationData;

    bool operator==(const SeparationDevice&) const = default;
};

}  // namespace solvane::config
