/*
 * Answers lookups by combining a device's own parameters with the shared parameter types they
 * name. FindDevice resolves the id, GetParameterValue tries the possible sources of a value in
 * order, and GetSepDevKind and GetParameterAsDouble interpret the text it finds. Methods that read
 * or write the stored maps or the current id hold one recursive lock, so they can call each other
 * while holding it.
 */
#include "config/DriverConfiguration.h"

#include "config/LeadingNumber.h"

#include <stdexcept>
#include <utility>

namespace solvane::config {

namespace {

const char kCurrentValue[] = "CurrentValue";

// A column has no focus position of its own; its focus sits at the end.
const char kColumnFocusPosition[] = "100";

// What GetEffectiveParameters would make of one parameter, read in place:
// lookups are called per status update, and copying the whole device for
// each costs more than the lookup itself.
struct EffectiveView {
    // Both members point into the configuration's maps, so a view may only be used while the lock
    // that guarded its creation is still held.
    const Parameter& own;
    const Parameter* type;  // the parameter type it names, if defined

    const std::string* CurrentValue() const
    {
        // Presence decides, not content: an empty CurrentValue on the parameter still hides the
        // one of its type.
        if (const auto it = own.Fields.find(kCurrentValue); it != own.Fields.end())
            return &it->second;
        if (type != nullptr)
            if (const auto it = type->Fields.find(kCurrentValue); it != type->Fields.end())
                return &it->second;
        return nullptr;
    }
    const std::vector<Entry>& ValueList() const
    {
        // Both branches are lvalues of the same type, so the result refers to the stored list and
        // nothing is copied.
        return own.ValueList.empty() && type != nullptr ? type->ValueList : own.ValueList;
    }
};

}  // namespace

void DriverConfiguration::Assign(DeviceMap devices, ParameterMap parameterTypes)
{
    // One lock covers both moves, so no reader can pair new devices with old parameter types.
    std::lock_guard guard(lock_);
    devices_ = std::move(devices);
    parameterTypes_ = std::move(parameterTypes);
}

DriverConfiguration::DeviceMap DriverConfiguration::Devices() const
{
    std::lock_guard guard(lock_);
    return devices_;
}

DriverConfiguration::ParameterMap DriverConfiguration::ParameterTypes() const
{
    std::lock_guard guard(lock_);
    return parameterTypes_;
}

std::int32_t DriverConfiguration::CurrentDeviceId() const
{
    std::lock_guard guard(lock_);
    return currentDeviceId_;
}

void DriverConfiguration::SetCurrentDeviceId(std::int32_t id)
{
    std::lock_guard guard(lock_);
    currentDeviceId_ = id;
}

const SeparationDevice* DriverConfiguration::FindDevice(std::int32_t id) const
{
    std::lock_guard guard(lock_);
    // The substitution happens once: if the current id is itself 0, the search is simply for key
    // 0.
    if (id == 0)
        id = CurrentDeviceId();
    const auto it = devices_.find(id);
    return it == devices_.end() ? nullptr : &it->second;
}

DriverConfiguration::ParameterMap DriverConfiguration::GetEffectiveParameters(std::int32_t id) const
{
    std::lock_guard guard(lock_);
    const SeparationDevice* device = FindDevice(id);
    if (device == nullptr)
        return {};
    ParameterMap parameters = device->Parameters;
    for (auto& [name, parameter] : parameters) {
        // One level only: the base type's name put in below is not looked up again, even if a
        // parameter type has that name.
        const auto type = parameterTypes_.find(parameter.Type);
        if (type == parameterTypes_.end())
            continue;
        parameter.Type = type->second.Type;
        if (parameter.ValueList.empty())
            parameter.ValueList = type->second.ValueList;
        // insert keeps the parameter's own text where it has the field.
        for (const auto& field : type->second.Fields)
            parameter.Fields.insert(field);
    }
    return parameters;
}

bool DriverConfiguration::GetCurrentValue(const Parameter& parameter, std::string& value)
{
    const auto it = parameter.Fields.find(kCurrentValue);
    if (it == parameter.Fields.end())
        return false;
    value = it->second;
    return true;
}

bool DriverConfiguration::GetParameterValue(std::int32_t id, const std::string& name, std::string& value) const
{
    std::lock_guard guard(lock_);
    const SeparationDevice* device = FindDevice(id);
    if (device == nullptr)
        return false;
    auto view = [this](const Parameter& parameter) {
        const auto type = parameterTypes_.find(parameter.Type);
        return EffectiveView{parameter, type == parameterTypes_.end() ? nullptr : &type->second};
    };

    // A parameter of that name without a current value, its own or its type's, does not end the
    // search; the later sources still get their turn.
    if (const auto it = device->Parameters.find(name); it != device->Parameters.end())
        if (const std::string* current = view(it->second).CurrentValue()) {
            value = *current;
            return true;
        }

    // GetSepDevKind comes back into this method asking for "SepDevType". That name fails the first
    // test here, so the recursion stops after one level.
    if (name == "FocusPosition" && GetSepDevKind(id) == SepDevKind::Column) {
        value = kColumnFocusPosition;
        return true;
    }

    // Values that depend on a choice: the entry selected by a parameter's
    // current value may carry the named value as an attribute.
    for (const auto& [parameterName, parameter] : device->Parameters) {
        const EffectiveView effective = view(parameter);
        const std::string* current = effective.CurrentValue();
        if (current == nullptr)
            continue;
        // Asking for "Radius" when some parameter's current value is "B" and its list has an entry
        // "B" with Radius="0.5" gives "0.5". With several matches the first wins, by parameter
        // name and then by list order. A selected entry lacking the attribute is passed over.
        for (const Entry& entry : effective.ValueList()) {
            if (entry.Text != *current)
                continue;
            if (const auto attribute = entry.Attributes.find(name); attribute != entry.Attributes.end()) {
                value = attribute->second;
                return true;
            }
        }
    }
    return false;
}

// The comparison is exact, including case and surrounding blanks. An unknown device, a missing
// value and an unfamiliar text all end as OtherDevice.
SepDevKind DriverConfiguration::GetSepDevKind(std::int32_t id) const
{
    std::string type;
    if (!GetParameterValue(id, "SepDevType", type))
        return SepDevKind::OtherDevice;
    if (type == "Channel")
        return SepDevKind::Channel;
    if (type == "FritFlowChannel")
        return SepDevKind::FritFlowChannel;
    if (type == "Fibre")
        return SepDevKind::Fibre;
    if (type == "Column")
        return SepDevKind::Column;
    return SepDevKind::OtherDevice;
}

double GetParameterAsDouble(const DriverConfiguration& configuration, std::int32_t id, const std::string& name)
{
    std::string value;
    // Throwing keeps a missing value apart from a genuine 0; BuildGeometry relies on this to
    // return no geometry.
    if (!configuration.GetParameterValue(id, name, value))
        throw std::out_of_range("Parameter " + name + " not found for device " + std::to_string(id));
    return LeadingNumber(value);
}

}  // namespace solvane::config
