/*
 * Sorts a reported version and hardware number into one verdict with its texts through a chain of
 * early returns, so each test can rely on the earlier ones having failed.
 */
#include "update/Compatibility.h"

namespace solvane::update {

Compatibility Decide(float version, std::int16_t hardware)
{
    // Comes first, so version 5.0 with hardware number 0 is NotCompatible, not Newer.
    if (version < 3.0f || !IsInstrumentHardwareNumber(hardware))
        return {Verdict::NotCompatible, "Update Process failed...",
                "The Solvane is not compatible to this Firmware Version!"};
    if (version > kTargetVersion)
        return {Verdict::Newer, "Update stopped", "The Solvane is already using a newer firmware version!"};
    // The stored version is rounded to three decimals, so 4.3 compares equal.
    if (version == kTargetVersion)
        return {Verdict::UpToDate, "Update Process finished", "The Solvane is already using this firmware version!"};
    return {Verdict::Updatable, "Preparing for the update process",
            "SOLVANE successfully connected. You can continue the process by pressing Update"};
}

}  // namespace solvane::update
