#include "instrument/Parameters.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace solvane::instrument {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Clang 14 (the fuzz build) does not deduce an aggregate's arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

float AsFloat(const ValueBytes& v)
{
    float f;
    std::memcpy(&f, v.data(), 4);
    return f;
}

std::uint32_t AsU32(const ValueBytes& v)
{
    std::uint32_t u;
    std::memcpy(&u, v.data(), 4);
    return u;
}

}  // namespace

FirmwareVersion DecodeFirmwareVersion(std::uint8_t major, std::uint8_t minor)
{
    float m = static_cast<float>(minor);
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

std::int32_t TruncateToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

ValueBytes EncodeWrite(const ParameterInfo& parameter, float value)
{
    ValueBytes v{};
    switch (parameter.encoding) {
    case WireEncoding::Int32:
    case WireEncoding::UInt32: {
        const std::int32_t n = TruncateToInt32(value);
        std::memcpy(v.data(), &n, 4);
        break;
    }
    default:
        std::memcpy(v.data(), &value, 4);
        break;
    }
    return v;
}

void StoreRead(DeviceParameters& record, const ParameterInfo& parameter, const ValueBytes& value)
{
    switch (parameter.encoding) {
    case WireEncoding::None:
        break;
    case WireEncoding::Float:
        record.*std::get<float DeviceParameters::*>(parameter.field) = AsFloat(value);
        break;
    case WireEncoding::Int32:
        // The record keeps the low 16 bits.
        record.*std::get<std::int16_t DeviceParameters::*>(parameter.field) =
            static_cast<std::int16_t>(AsU32(value) & 0xFFFFu);
        break;
    case WireEncoding::UInt32:
        record.*std::get<std::uint32_t DeviceParameters::*>(parameter.field) = AsU32(value);
        break;
    case WireEncoding::FloatTruncated:
        record.*std::get<std::uint32_t DeviceParameters::*>(parameter.field) =
            static_cast<std::uint32_t>(TruncateToInt32(AsFloat(value)));
        break;
    case WireEncoding::Bool:
        record.*std::get<bool DeviceParameters::*>(parameter.field) = value[0] != 0;
        break;
    case WireEncoding::Version:
        record.*std::get<float DeviceParameters::*>(parameter.field) =
            DecodeFirmwareVersion(value[0], value[1]).stored;
        break;
    }
}

bool SameAsRecord(const DeviceParameters& record, const ParameterInfo& parameter, float value)
{
    const std::int32_t n = TruncateToInt32(value);
    return std::visit(Overloaded{
                          [](std::monostate) { return true; },
                          [&](float DeviceParameters::*f) {
                              return RoundTo(record.*f, parameter.decimalsCompared) ==
                                     RoundTo(value, parameter.decimalsCompared);
                          },
                          [&](std::int16_t DeviceParameters::*f) {
                              return static_cast<std::int16_t>(n & 0xFFFF) == record.*f;
                          },
                          [&](bool DeviceParameters::*) { return true; },
                          [&](std::uint32_t DeviceParameters::*f) {
                              return static_cast<std::uint32_t>(n) == record.*f;
                          },
                      },
                      parameter.field);
}

void StoreConfirmed(DeviceParameters& record, const ParameterInfo& parameter, float value)
{
    const std::int32_t n = TruncateToInt32(value);
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](float DeviceParameters::*f) { record.*f = value; },
                   [&](std::int16_t DeviceParameters::*f) { record.*f = static_cast<std::int16_t>(n & 0xFFFF); },
                   [](bool DeviceParameters::*) {},
                   [&](std::uint32_t DeviceParameters::*f) { record.*f = static_cast<std::uint32_t>(n); },
               },
               parameter.field);
}

double RecordValue(const DeviceParameters& record, const ParameterInfo& parameter)
{
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [&](auto DeviceParameters::*f) { return static_cast<double>(record.*f); },
                      },
                      parameter.field);
}

float KeptValue(const DeviceParameters& record, const ParameterInfo& parameter)
{
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0f; },
                          [&](float DeviceParameters::*f) { return record.*f; },
                          [&](std::int16_t DeviceParameters::*f) { return static_cast<float>(record.*f); },
                          [&](bool DeviceParameters::*f) { return record.*f ? 1.0f : 0.0f; },
                          [&](std::uint32_t DeviceParameters::*f) {
                              return static_cast<float>(static_cast<std::int32_t>(record.*f));
                          },
                      },
                      parameter.field);
}

}  // namespace solvane::instrument
