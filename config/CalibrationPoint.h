#pragma once

#include <string>

namespace solvane::config {

// One point of a device's calibration curve, kept as the document writes it.
struct CalibrationPoint {
    std::string VolPer;  // empty when the point has none
    std::string Value;

    bool operator==(const CalibrationPoint&) const = default;
};

}  // namespace solvane::config
