#pragma once
// The record half of the link: the instrument parameters the host keeps,
// filled at connect and kept in step with every confirmed write, and the
// status values the host derives with the firmware version they depend on.
// The record is guarded by the link lock; commands go through the exchange
// the caller hands in.

#include "link/DeviceBlocks.h"
#include "link/LinkOwner.h"

#include <cstdint>
#include <functional>

namespace solvane::link {

// What became of a parameter write.
enum class WriteOutcome : std::uint8_t {
    Confirmed,    // the instrument answered it; the record holds the value
    Unchanged,    // nothing had to be sent (the record holds it, or read-only)
    NotPermitted, // restricted without the unlock, or refused while busy: not sent
    Refused,      // answered with a result other than 0: not taken
    NotAnswered,  // sent, no answer: the instrument may or may not have it
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::NotAnswered;
    std::uint32_t result = 0;  // the answer's, when refused

    // Whether the instrument holds the value as far as the host can know.
    bool Holds() const { return outcome == WriteOutcome::Confirmed || outcome == WriteOutcome::Unchanged; }
};

class ParameterRecord {
public:
    using Exchange = std::function<std::int16_t(DeviceCommand& command)>;
    // Told before each read how many reads are still to come, and once more
    // after the last.
    using Progress = std::function<void(int readsToCome)>;

    DeviceParameters Copy();
    // Parameter 4 with all its 32 bits, as last read or confirmed: the
    // record keeps only the low 16 (hardwareNumber), as the instrument's
    // software always has; a backup is matched by the whole number.
    std::int32_t FullHardwareNumber();

    // Reads every parameter the firmware has, the version first: true when
    // every read was answered.
    bool ReadAll(const Exchange& exchange, const Progress& progress);

    // Writes one parameter when the value changes the record; the record
    // takes the value once the instrument has answered with result 0.
    WriteResult Write(std::uint32_t number, double value, bool restrictedPermitted, const Exchange& exchange);

    // The status block with the four values derived from it, computed only
    // for firmware above 3.7; the focus position comes from the owner.
    DeviceStatus Derive(const StatusBlock& status, LinkOwner* owner);

private:
    DeviceParameters parameters_{};  // under LinkLock()
    std::int32_t fullHardwareNumber_ = 0;  // under LinkLock()
};

}  // namespace solvane::link
