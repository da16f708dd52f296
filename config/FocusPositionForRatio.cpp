/*
 * Answers for the configuration's current device, settling the kind before any geometry is built,
 * so a column needs no usable geometry.
 */
#include "config/FocusPositionForRatio.h"

#include "config/ChannelGeometry.h"

namespace solvane::config {

float FocusPositionForRatio(const DriverConfiguration& configuration, float ratio)
{
    const std::int32_t id = configuration.CurrentDeviceId();
    if (configuration.GetSepDevKind(id) == SepDevKind::Column)
        return 100;
    const std::optional<ChannelGeometry> geometry = BuildGeometry(configuration, id);
    // Id 0 counts as no device here, even when its geometry could be built.
    if (!geometry || id <= 0)
        return 0;
    return static_cast<float>(LengthPercentForVolumePercent(ratio, *geometry));
}

}  // namespace solvane::config
