#pragma once
// Plan view of a separation device: a channel is a triangular inlet, a
// trapezoidal middle and a triangular outlet; fibres and columns are
// rectangles. Lengths in mm, areas in mm²; a percentage of the plan area is
// what the instrument calls a volume percentage.

#include "config/DriverConfiguration.h"

#include <cstdint>
#include <optional>

namespace solvane::config {

struct ChannelGeometry {
    double Length = 0;
    double InLength = 0;
    double OutLength = 0;
    double SpacerWidth = 0;  // for a fibre its circumference
    double OutWidth = 0;

    bool operator==(const ChannelGeometry&) const = default;
};

// The device's geometry, or none when a parameter it needs is missing. Devices
// that are neither channel, fibre nor column give an all-zero geometry.
std::optional<ChannelGeometry> BuildGeometry(const DriverConfiguration& configuration, std::int32_t id);

double GetArea(const ChannelGeometry& geometry);

// Position in mm from the inlet, in 0.1 mm steps, before which that percentage
// of the area lies; -1 when there is none.
double PositionForVolumePercent(double percent, const ChannelGeometry& geometry);

// The same position as a percentage of Length; 0 for position 0, -1 for none.
double LengthPercentForVolumePercent(double percent, const ChannelGeometry& geometry);

}  // namespace solvane::config
