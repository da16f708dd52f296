/*
 * Gathers plain report data from a loaded configuration: a summary of each device, or one device's
 * geometry and focus positions.
 */
#include "config/cli/ConfigReport.h"

#include "config/FocusPositionForRatio.h"

namespace solvane::config::cli {

const char* KindName(SepDevKind kind)
{
    switch (kind) {
    case SepDevKind::Channel:
        return "Channel";
    case SepDevKind::FritFlowChannel:
        return "FritFlowChannel";
    case SepDevKind::Fibre:
        return "Fibre";
    case SepDevKind::Column:
        return "Column";
    case SepDevKind::OtherDevice:
        break;
    }
    // Standing after the switch, this also names a value that matches no enumerator.
    return "OtherDevice";
}

std::vector<DeviceSummary> ListDevices(const DriverConfiguration& configuration)
{
    std::vector<DeviceSummary> devices;
    for (const auto& [id, device] : configuration.Devices())
        devices.push_back({id, device.Name, configuration.GetSepDevKind(id)});
    return devices;
}

std::optional<DeviceDetails> DescribeDevice(DriverConfiguration& configuration, std::int32_t id,
                                            const std::vector<float>& ratios)
{
    // Kept in a local so that the iterator below has a container that outlives the search.
    const auto devices = configuration.Devices();
    const auto found = devices.find(id);
    if (found == devices.end())
        return std::nullopt;
    DeviceDetails details;
    details.device = {id, found->second.Name, configuration.GetSepDevKind(id)};
    details.geometry = BuildGeometry(configuration, id);
    // This must precede the loop, because FocusPositionForRatio takes no id and works on the
    // current device. An unknown id has returned above and leaves the current device unchanged.
    configuration.SetCurrentDeviceId(id);
    for (const float ratio : ratios)
        details.focusPositions.push_back({ratio, FocusPositionForRatio(configuration, ratio)});
    return details;
}

}  // namespace solvane::config::cli
