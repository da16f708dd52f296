#pragma once
// The separation devices that can be fitted to the instrument, their
// parameters and the shared parameter types. Every answer is worked out afresh
// from the stored records; nothing is cached.

#include "config/Parameter.h"
#include "config/SepDevKind.h"
#include "config/SeparationDevice.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace solvane::config {

class DriverConfiguration {
public:
    // std::string orders its keys byte by byte (upper case before lower case).
    using DeviceMap = std::map<std::int32_t, SeparationDevice>;
    using ParameterMap = std::map<std::string, Parameter>;

    // Replaces devices and parameter types; the current device id stays.
    void Assign(DeviceMap devices, ParameterMap parameterTypes);

    DeviceMap Devices() const;
    ParameterMap ParameterTypes() const;

    // The device meant when a caller passes id 0.
    std::int32_t CurrentDeviceId() const;
    void SetCurrentDeviceId(std::int32_t id);

    // The device with that id (0: the current device), or nullptr. The pointer
    // stays valid until the next Assign.
    const SeparationDevice* FindDevice(std::int32_t id) const;

    // A copy of the device's parameters with their parameter types applied:
    // the type's base type replaces the type name, an empty value list takes
    // the type's, and fields the parameter lacks come from the type. Empty when
    // there is no such device.
    ParameterMap GetEffectiveParameters(std::int32_t id) const;

    // The parameter's "CurrentValue"; value is left alone when it has none.
    static bool GetCurrentValue(const Parameter& parameter, std::string& value);

    // The named value of the device: its own parameter's current value, then
    // 100 for a column's focus position, then an attribute of the selected
    // entry of any parameter. value is left alone when nothing is found.
    bool GetParameterValue(std::int32_t id, const std::string& name, std::string& value) const;

    SepDevKind GetSepDevKind(std::int32_t id) const;

private:
    // Recursive: FindDevice reads the current device id, and
    // GetEffectiveParameters calls FindDevice, each under the same lock.
    mutable std::recursive_mutex lock_;
    DeviceMap devices_;
    ParameterMap parameterTypes_;
    std::int32_t currentDeviceId_ = 0;
};

// The named value as a number (LeadingNumber: the same under every locale).
// Throws std::out_of_range "Parameter <name> not found for device <id>" when
// the device has no such value.
double GetParameterAsDouble(const DriverConfiguration& configuration, std::int32_t id, const std::string& name);

}  // namespace solvane::config
