/*
 * Loads the embedded document for tests and edits a configuration by changing a copy of its
 * devices, then giving that copy back through Assign with the same parameter types.
 */
#include "tests/config/ShippedConfiguration.h"

#include "config/DriverConfigurationLoader.h"

#include <gtest/gtest.h>

namespace solvane::config::test {

void LoadShipped(DriverConfiguration& configuration)
{
    std::string error;
    ASSERT_TRUE(DriverConfigurationLoader().LoadEmbedded(configuration, error)) << error;
}

void SetCurrentValue(DriverConfiguration& configuration, std::int32_t id, const std::string& parameter,
                     const std::string& value)
{
    auto devices = configuration.Devices();
    // Without this check the index below would silently create a device for an unknown id.
    ASSERT_TRUE(devices.contains(id));
    devices[id].Parameters[parameter].Fields["CurrentValue"] = value;
    configuration.Assign(std::move(devices), configuration.ParameterTypes());
}

void RemoveParameter(DriverConfiguration& configuration, std::int32_t id, const std::string& parameter)
{
    auto devices = configuration.Devices();
    // For an unknown id the index adds an empty device to the copy, erase returns 0, and the
    // function returns before Assign.
    ASSERT_EQ(devices[id].Parameters.erase(parameter), 1u);
    configuration.Assign(std::move(devices), configuration.ParameterTypes());
}

}  // namespace solvane::config::test
