#pragma once
// Whether the firmware the program carries may be installed on an instrument,
// decided from the version and hardware number it reported, with the texts
// the engineer is shown. The window and the command line both ask here.

#include <cstdint>

namespace solvane::update {

// The firmware version the program carries, compared as this float.
inline constexpr float kTargetVersion = 4.3f;

// Hardware numbers that instruments have. Any other (0 after a reset, say)
// is no instrument's own.
inline constexpr std::int16_t kFirstHardwareNumber = 3500;
inline constexpr std::int16_t kLastHardwareNumber = 4999;
constexpr bool IsInstrumentHardwareNumber(std::int16_t number)
{
    return number >= kFirstHardwareNumber && number <= kLastHardwareNumber;
}

enum class Verdict : std::uint8_t {
    NotCompatible,  // too old, or another hardware number
    Newer,          // already runs a newer firmware
    UpToDate,       // already runs this firmware
    Updatable,      // runs an older firmware of a supported instrument
};

struct Compatibility {
    Verdict verdict;
    const char* title;
    const char* message;
};

// Tested in this order; the first that holds applies.
Compatibility Decide(float firmwareVersion, std::int16_t hardwareNumber);

}  // namespace solvane::update
