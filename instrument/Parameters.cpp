/*
 * Converts a parameter's value between a command's four bytes, the double that callers pass and
 * the typed field of the record. The encoding in the parameter's table row decides how bytes are
 * read and written; the type of its field pointer decides how the record is compared, updated and
 * read out. A read ends in StoreRead; a write is tested with SameAsRecord, encoded by EncodeWrite
 * and, once confirmed, entered by StoreConfirmed.
 */
#include "instrument/Parameters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace solvane::instrument {

namespace {

// Joins lambdas into one callable for std::visit; a field type that no lambda takes fails to
// compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Clang 14 (the fuzz build) does not deduce an aggregate's arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

float FloatOf(const ValueBytes& v)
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
    // The minor byte's digits become the decimals: 30 goes to 3, then 0.3, so major 4 gives 4.3; 0
    // skips the loop.
    float m = static_cast<float>(minor);
    while (m >= 1.0f)
        m = m / 10.0f;
    const float unrounded = static_cast<float>(major) + m;
    // Rounding removes the error that float division leaves, so that version tests see the float
    // nearest to the decimal.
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
    // INT32_MAX has no exact float, so the test is against 2^31, the first float too large;
    // casting such a value would be undefined.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

double FloatValue(float value)
{
    if (!std::isnan(value))
        return static_cast<double>(value);
    std::uint32_t f;
    std::memcpy(&f, &value, 4);
    // Widens the NaN by hand: sign to bit 63, exponent all ones, the 23 mantissa bits to the top
    // of the 52. 0x7F800001 becomes 0x7FF0000020000000.
    const std::uint64_t d = (static_cast<std::uint64_t>(f >> 31) << 63) | (std::uint64_t{0x7FF} << 52) |
                            (static_cast<std::uint64_t>(f & 0x7FFFFFu) << 29);
    double out;
    std::memcpy(&out, &d, 8);
    return out;
}

float AsFloat(double value)
{
    if (!std::isnan(value))
        return static_cast<float>(value);
    std::uint64_t d;
    std::memcpy(&d, &value, 8);
    std::uint32_t mantissa = static_cast<std::uint32_t>((d >> 29) & 0x7FFFFFu);
    if (mantissa == 0)
        mantissa = 0x400000u;  // a NaN whose bits do not fit stays a NaN
    const std::uint32_t f = (static_cast<std::uint32_t>(d >> 63) << 31) | (0xFFu << 23) | mantissa;
    float out;
    std::memcpy(&out, &f, 4);
    return out;
}

bool SameFloatBits(double a, double b)
{
    // Both are narrowed first, so doubles that round to one float are the same, while 0.0 and -0.0
    // differ.
    const float fa = AsFloat(a), fb = AsFloat(b);
    return std::memcmp(&fa, &fb, 4) == 0;
}

std::uint32_t IntegerBits(const ParameterInfo& parameter, double value)
{
    switch (parameter.encoding) {
    case WireEncoding::Int32:
    case WireEncoding::UInt32: {
        if (std::isnan(value))
            return 0;
        const double low = -2147483648.0;
        const double high = parameter.encoding == WireEncoding::Int32 ? 2147483647.0 : 4294967295.0;
        // Clamped first because an out-of-range cast is undefined, then cast through int64 so that
        // -1 wraps to 0xFFFFFFFF. 3e9 stays whole for UInt32 but is held at 2147483647 for Int32.
        const double held = std::clamp(std::trunc(value), low, high);
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(held));
    }
    default:
        // Narrowed first because a float is what travels; the integer then matches what StoreRead
        // makes of the same FloatTruncated bytes.
        return static_cast<std::uint32_t>(TruncateToInt32(AsFloat(value)));
    }
}

SettingRange PlausibleRange(const ParameterInfo& parameter)
{
    return IsInteger(parameter) ? kIntegerSettings : kFloatSettings;
}

bool IsInteger(const ParameterInfo& parameter)
{
    return parameter.encoding == WireEncoding::Int32 || parameter.encoding == WireEncoding::UInt32;
}

ValueBytes EncodeWrite(const ParameterInfo& parameter, double value)
{
    ValueBytes v{};
    if (IsInteger(parameter)) {
        const std::uint32_t n = IntegerBits(parameter, value);
        std::memcpy(v.data(), &n, 4);
    } else {
        // FloatTruncated goes out with its fraction: 2.7 is sent as such, though the record will
        // hold 2.
        const float f = AsFloat(value);
        std::memcpy(v.data(), &f, 4);
    }
    return v;
}

void StoreRead(DeviceParameters& record, const ParameterInfo& parameter, const ValueBytes& value)
{
    // The table must pair each encoding with the field type named here; std::get throws
    // std::bad_variant_access on a mismatch.
    switch (parameter.encoding) {
    case WireEncoding::None:
        break;
    case WireEncoding::Float:
        record.*std::get<float DeviceParameters::*>(parameter.field) = FloatOf(value);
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
            static_cast<std::uint32_t>(TruncateToInt32(FloatOf(value)));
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

bool SameAsRecord(const DeviceParameters& record, const ParameterInfo& parameter, double value)
{
    const std::uint32_t n = IntegerBits(parameter, value);
    // Booleans and the parameter without a field count as unchanged, whatever the value.
    return std::visit(Overloaded{
                          [](std::monostate) { return true; },
                          [&](float DeviceParameters::*f) {
                              // Bit for bit covers what rounding cannot compare: NaN.
                              const float written = AsFloat(value);
                              // At two decimals a record of 30.0 equals 30.004 (both round to
                              // 30.00) but not 30.006, which gives 30.01.
                              return SameFloatBits(FloatValue(record.*f), value) ||
                                     RoundTo(record.*f, parameter.decimalsCompared) ==
                                         RoundTo(written, parameter.decimalsCompared);
                          },
                          [&](std::int16_t DeviceParameters::*f) {
                              return static_cast<std::int16_t>(n & 0xFFFF) == record.*f;
                          },
                          [&](bool DeviceParameters::*) { return true; },
                          [&](std::uint32_t DeviceParameters::*f) { return n == record.*f; },
                      },
                      parameter.field);
}

void StoreConfirmed(DeviceParameters& record, const ParameterInfo& parameter, double value)
{
    // Uses the same conversions as SameAsRecord, so repeating a confirmed write is found to change
    // nothing.
    const std::uint32_t n = IntegerBits(parameter, value);
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](float DeviceParameters::*f) { record.*f = AsFloat(value); },
                   [&](std::int16_t DeviceParameters::*f) { record.*f = static_cast<std::int16_t>(n & 0xFFFF); },
                   [](bool DeviceParameters::*) {},
                   [&](std::uint32_t DeviceParameters::*f) { record.*f = n; },
               },
               parameter.field);
}

double RecordValue(const DeviceParameters& record, const ParameterInfo& parameter)
{
    // A plain conversion is exact for numbers but may quiet a signalling NaN; KeptValue goes
    // through FloatValue to keep its bits.
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [&](auto DeviceParameters::*f) { return static_cast<double>(record.*f); },
                      },
                      parameter.field);
}

double KeptValue(const DeviceParameters& record, const ParameterInfo& parameter)
{
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [&](float DeviceParameters::*f) { return FloatValue(record.*f); },
                          [&](bool DeviceParameters::*f) { return record.*f ? 1.0 : 0.0; },
                          [&](auto DeviceParameters::*f) { return static_cast<double>(record.*f); },
                      },
                      parameter.field);
}

}  // namespace solvane::instrument
