#pragma once
// The configuration document the program carries, loaded for a test, with
// small edits that tests make to it.

#include "config/DriverConfiguration.h"

#include <cstdint>
#include <string>

namespace solvane::config::test {

// Loads the embedded document into configuration; fails the test if it cannot.
void LoadShipped(DriverConfiguration& configuration);

// Sets (or adds) the current value of a device's own parameter.
void SetCurrentValue(DriverConfiguration& configuration, std::int32_t id, const std::string& parameter,
                     const std::string& value);

void RemoveParameter(DriverConfiguration& configuration, std::int32_t id, const std::string& parameter);

}  // namespace solvane::config::test
