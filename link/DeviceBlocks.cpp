/*
 * Decodes firmware version bytes into a decimal number and rounds doubles half up.
 */
#include "link/DeviceBlocks.h"

#include <cmath>

namespace solvane::link {

FirmwareVersion DecodeFirmwareVersion(std::uint8_t major, std::uint8_t minor)
{
    float m = static_cast<float>(minor);
    // The digits move behind the point: 3 and 45 give 3.45, while minors 1 and 10 both give .1.
    while (m >= 1.0f)
        m = m / 10.0f;
    const float unrounded = static_cast<float>(major) + m;
    const float stored = static_cast<float>(std::floor(1000.0 * static_cast<double>(unrounded) + 0.5) / 1000.0);
    return FirmwareVersion{unrounded, stored};
}

double RoundTo(double x, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::floor(x * scale + 0.5) / scale;
}

}  // namespace solvane::link
