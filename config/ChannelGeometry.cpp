#include "config/ChannelGeometry.h"

#include <cmath>
#include <stdexcept>

namespace solvane::config {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kStep = 0.1;  // mm
constexpr double kAreaResolution = 0.0000001;  // mm², see Quantise
// Ten metres, far beyond any separation device. It keeps a search to at most
// 100,000 steps and every area (up to 1e8 mm²) small enough that counting it
// in units of kAreaResolution stays exact in a double.
constexpr double kLargestSize = 10000;  // mm

struct SectionAreas {
    double middle;
    double inlet;
    double outlet;
};

SectionAreas AreasOf(const ChannelGeometry& g)
{
    // Without an outlet width the middle is taken as a plain rectangle over the
    // whole length: that is how fibres and columns are described.
    const double middle = g.OutWidth != 0
        ? (g.Length - g.InLength - g.OutLength) * (g.OutWidth + g.SpacerWidth) * 0.5
        : g.Length * g.SpacerWidth;
    return {middle, g.InLength * g.SpacerWidth * 0.5, g.OutLength * g.OutWidth * 0.5};
}

// Areas are compared at 1e-7 mm² so that rounding noise in the last digits
// cannot decide which step reaches the target.
double Quantise(double area)
{
    return std::floor(area * 10000000.0) * kAreaResolution;
}

// Sizes the search can walk: finite and not negative, within kLargestSize, a
// length and a spacer width to measure, and inlet and outlet that fit into the
// length. Anything else would step without end or divide by zero.
bool IsSearchable(const ChannelGeometry& g)
{
    for (const double size : {g.Length, g.InLength, g.OutLength, g.SpacerWidth, g.OutWidth}) {
        if (!(size >= 0 && size <= kLargestSize))  // also false for NaN
            return false;
    }
    return g.Length > 0 && g.SpacerWidth > 0 && g.InLength + g.OutLength <= g.Length;
}

}  // namespace

std::optional<ChannelGeometry> BuildGeometry(const DriverConfiguration& configuration, std::int32_t id)
{
    const auto read = [&](const char* name) { return GetParameterAsDouble(configuration, id, name); };
    ChannelGeometry g;
    try {
        switch (configuration.GetSepDevKind(id)) {
        case SepDevKind::Channel:
            g.Length = read("Length");
            g.InLength = read("InLength");
            g.SpacerWidth = read("SpacerWidth");
            g.OutLength = read("OutLength");
            g.OutWidth = read("OutWidth");
            break;
        case SepDevKind::Fibre: {
            g.Length = read("Length");
            const double r = read("Radius");
            g.SpacerWidth = (r + r) * kPi;
            break;
        }
        case SepDevKind::Column:
            g.Length = 100;
            g.SpacerWidth = 10;
            break;
        case SepDevKind::FritFlowChannel:
        case SepDevKind::OtherDevice:
            break;
        }
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
    return g;
}

double GetArea(const ChannelGeometry& geometry)
{
    const SectionAreas a = AreasOf(geometry);
    return (a.middle + a.inlet) + a.outlet;
}

double PositionForVolumePercent(double percent, const ChannelGeometry& g)
{
    if (!IsSearchable(g))
        return -1;
    const SectionAreas areas = AreasOf(g);
    const double total = (areas.middle + areas.inlet) + areas.outlet;
    const double target = total * (percent / 100);

    // The section holding the target: its start, length, width at its start,
    // change of width per mm, and the target's area within it.
    double start, length, width, slope, sectionTarget;
    if (target <= areas.inlet) {
        start = 0;
        length = g.InLength;
        width = 0;
        slope = g.InLength != 0 ? g.SpacerWidth / g.InLength : 0;
        sectionTarget = target;
    } else if (target <= areas.middle + areas.inlet) {
        start = g.InLength;
        length = g.Length - g.InLength - g.OutLength;
        width = g.SpacerWidth;
        slope = g.OutWidth != 0 ? (g.OutWidth - g.SpacerWidth) / length : 0;
        sectionTarget = target - areas.inlet;
    } else if (target <= total) {
        start = g.Length - g.OutLength;
        length = g.OutLength;
        width = g.OutWidth;
        slope = g.OutLength != 0 ? -(g.OutWidth / g.OutLength) : 0;
        sectionTarget = target - (areas.middle + areas.inlet);
    } else {
        return -1;  // beyond the area, or not a number
    }
    if (length < kStep)
        return -1;

    // Without an outlet width every section is measured as a rectangle of its
    // start width.
    const auto areaTo = [&](double x) { return g.OutWidth != 0 ? x * (slope * x + 2 * width) * 0.5 : x * width; };
    const double wanted = Quantise(sectionTarget);
    for (double x = kStep; x <= length; x += kStep) {
        if (!(Quantise(areaTo(x)) < wanted))
            return x + start;
    }
    // The running sum of steps drifts from the exact multiples of 0.1 and can
    // pass the section's end just before the comparison that would reach the
    // target; the end is then the position. Only where the area up to the end
    // does reach it: a rectangle measure may fall short of the section's share.
    if (areaTo(length) + kAreaResolution >= sectionTarget)
        return start + length;
    return -1;
}

double LengthPercentForVolumePercent(double percent, const ChannelGeometry& geometry)
{
    const double position = PositionForVolumePercent(percent, geometry);
    if (position < 0)
        return -1;
    if (position == 0)
        return 0;
    return position / geometry.Length * 100;
}

}  // namespace solvane::config
