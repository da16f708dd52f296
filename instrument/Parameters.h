#pragma once
// The instrument's sixteen parameters: how each travels in a command's value
// bytes, which field of the host's record holds it, how a write is compared
// with what the record holds, and who may change it. The link, the update
// and the simulated controller all read this one table.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace solvane::instrument {

// The fifteen parameters the host keeps (parameter 12 has no field), filled
// at connect and kept in step with every confirmed write.
struct DeviceParameters {
    float parameter0 = 0;
    float parameter1 = 30.0f;
    float parameter2 = 0;
    float parameter3 = 0;
    std::int16_t hardwareNumber = 0;  // parameter 4
    float parameter5 = 0;
    float parameter6 = 0;
    float parameter7 = 0;
    float parameter8 = 0;
    bool parameter9 = false;
    float firmwareVersion = 0;  // parameter 10
    std::uint32_t parameter11 = 0;
    float parameter13 = 0;
    bool parameter14 = false;
    std::uint32_t parameter15 = 0;
};

// How a parameter's value lies in the four value bytes of a command.
enum class WireEncoding : std::uint8_t {
    None,            // carries nothing
    Float,           // IEEE single precision
    Int32,           // written as the value truncated to a 32-bit integer
    UInt32,          // the same bytes, read as unsigned
    FloatTruncated,  // a float, which the record holds truncated toward zero
    Bool,            // the first byte, nonzero = true
    Version,         // first byte major, second byte minor
};

using RecordField = std::variant<std::monostate, float DeviceParameters::*, std::int16_t DeviceParameters::*,
                                 bool DeviceParameters::*, std::uint32_t DeviceParameters::*>;

// Writes compare integers exactly.
inline constexpr int kExact = -1;

struct ParameterInfo {
    std::uint16_t number;
    WireEncoding encoding;
    RecordField field;
    int decimalsCompared;  // before a write; kExact for integers
    bool restricted;       // written only after the service unlock
    bool readOnly;         // a write request sends nothing
    bool kept;             // kept by the firmware update before the download
};

inline constexpr int kParameterCount = 16;

using DP = DeviceParameters;
using E = WireEncoding;
inline constexpr std::array<ParameterInfo, kParameterCount> kParameterTable{{
    // no  encoding            field                 decimals restricted readOnly kept
    {0, E::Float, &DP::parameter0, 4, true, false, true},
    {1, E::Float, &DP::parameter1, 2, false, false, false},
    {2, E::Float, &DP::parameter2, 4, false, false, true},
    {3, E::Float, &DP::parameter3, 4, false, false, true},
    {4, E::Int32, &DP::hardwareNumber, kExact, true, false, true},
    {5, E::Float, &DP::parameter5, 4, false, false, true},
    {6, E::Float, &DP::parameter6, 4, false, false, true},
    {7, E::Float, &DP::parameter7, 4, false, false, true},
    {8, E::Float, &DP::parameter8, 3, false, false, true},
    {9, E::Bool, &DP::parameter9, kExact, false, true, false},
    {10, E::Version, &DP::firmwareVersion, kExact, false, true, true},
    {11, E::UInt32, &DP::parameter11, kExact, true, false, true},
    {12, E::None, std::monostate{}, kExact, false, true, false},
    {13, E::Float, &DP::parameter13, 4, true, false, false},
    {14, E::Bool, &DP::parameter14, kExact, false, true, false},
    {15, E::FloatTruncated, &DP::parameter15, kExact, true, false, false},
}};

// The row of a parameter number; null for numbers outside the table.
constexpr const ParameterInfo* FindParameter(std::uint32_t number)
{
    return number < kParameterTable.size() ? &kParameterTable[number] : nullptr;
}

static_assert([] {
    for (std::size_t i = 0; i < kParameterTable.size(); ++i)
        if (kParameterTable[i].number != i)
            return false;
    return true;
}(), "the table is indexed by parameter number");

// Parameter 10 arrives as a major and a minor byte: 4 and 3 mean 4.3, and so
// do 4 and 30.
struct FirmwareVersion {
    float unrounded;  // decides whether parameter 15 exists (4.0 and above)
    float stored;     // rounded to three decimals; every version test uses it
};
FirmwareVersion DecodeFirmwareVersion(std::uint8_t major, std::uint8_t minor);

// floor(x * 10^d + 0.5) / 10^d in double precision.
double RoundTo(double x, int decimals);

// Truncation toward zero, as the controller expects integers; a value outside
// the 32-bit range (or not a number) is held at the range's end (0 for NaN).
std::int32_t TruncateToInt32(float value);

// A value as the link writes and the update keeps it. A double holds every
// float and every 32-bit integer (signed or not) exactly, so a kept setting
// goes back as the instrument reported it. Floats enter and leave through
// FloatValue and AsFloat, which carry a NaN's bits unchanged (a plain
// conversion would quiet a signalling one).
double FloatValue(float value);
float AsFloat(double value);

// Whether two values are the same float bit for bit (NaNs included).
bool SameFloatBits(double a, double b);

// The 32 bits an integer parameter's write carries: truncated toward zero;
// an Int32 parameter held to the signed range, an UInt32 one to
// -2^31 .. 2^32-1 (a negative value is its two's complement, as the
// controller reads it); 0 for NaN.
std::uint32_t IntegerBits(const ParameterInfo& parameter, double value);

using ValueBytes = std::array<std::uint8_t, 4>;

// The value bytes of a WriteParameter command carrying value.
ValueBytes EncodeWrite(const ParameterInfo& parameter, double value);

// Stores the value of a ReadParameter answer in the record's field.
void StoreRead(DeviceParameters& record, const ParameterInfo& parameter, const ValueBytes& value);

// Whether a write of value would leave the record as it is (compared after
// the parameter's rounding, or bit for bit); a write that changes nothing is
// not sent.
bool SameAsRecord(const DeviceParameters& record, const ParameterInfo& parameter, double value);

// Stores a written value once the instrument has confirmed it.
void StoreConfirmed(DeviceParameters& record, const ParameterInfo& parameter, double value);

// What the record holds of a parameter, exactly, as a number (booleans as 0
// and 1, parameter 12 as 0).
double RecordValue(const DeviceParameters& record, const ParameterInfo& parameter);

// The value the firmware update keeps of a parameter, exactly as the record
// holds it: floats with their bits, integers as the integer (parameter 11 up
// to 2^32-1), booleans as 0 and 1.
double KeptValue(const DeviceParameters& record, const ParameterInfo& parameter);

// Whether a parameter travels as a 32-bit integer (kept and saved as one).
bool IsInteger(const ParameterInfo& parameter);

// The values a kept setting may have for a saved backup to be believed.
// The host treats the settings as opaque numbers, so the bounds are wide:
// no float setting of the instrument (flows, volumes, positions, times)
// comes near a million or is not a number, and its integer settings are not
// negative, as a 32-bit integer write carries them. Parameter 4, the
// hardware number, is the instrument's identity and is checked as that.
struct SettingRange {
    double least;
    double most;
};
inline constexpr SettingRange kFloatSettings{-1.0e6, 1.0e6};
inline constexpr SettingRange kIntegerSettings{0, 2147483647.0};
SettingRange PlausibleRange(const ParameterInfo& parameter);

}  // namespace solvane::instrument
