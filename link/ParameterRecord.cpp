/*
 * Keeps the host's copy of the instrument's parameters and derives flow values from a status
 * block. A full read fills the copy one command at a time; a later write is compared with it first
 * and changes it only after an answer with result 0. Commands go out through the caller's exchange
 * while the link lock is free, and the lock is taken just to copy or store. The derived values
 * depend on the firmware version held in the copy, so the read has to come before they mean
 * anything.
 */
#include "link/ParameterRecord.h"

#include "link/LinkConnection.h"
#include "solvane/BuildSettings.h"

#include <cstring>

namespace solvane::link {

using Guard = std::lock_guard<std::mutex>;

DeviceParameters ParameterRecord::Copy()
{
    Guard lock(LinkLock());
    return parameters_;
}

std::int32_t ParameterRecord::FullHardwareNumber()
{
    Guard lock(LinkLock());
    return fullHardwareNumber_;
}

bool ParameterRecord::ReadAll(const Exchange& exchange, const Progress& progress)
{
    bool allAnswered = true;
    DeviceCommand command{};
    command.code = kReadParameter;
    // Reads one parameter into the record; each answer is the next command.
    auto read = [&](int readsToCome, std::uint16_t number) {
        progress(readsToCome);
        command.parameter = number;
        if (exchange(command) != -1)
            allAnswered = false;
        instrument::ValueBytes value;
        std::memcpy(value.data(), command.value, value.size());
        Guard lock(LinkLock());
        // The pointer is used unchecked, so every number read here must be one that FindParameter
        // knows.
        instrument::StoreRead(parameters_, *instrument::FindParameter(number), value);
        if (number == 4)
            std::memcpy(&fullHardwareNumber_, value.data(), sizeof fullHardwareNumber_);
    };

    // The version first: it says whether parameter 15 exists.
    read(15, 10);
    // Must be decoded before the next read, whose answer overwrites command.value.
    const FirmwareVersion version = DecodeFirmwareVersion(command.value[0], command.value[1]);
    static constexpr std::uint16_t kInOrder[] = {0, 1, 2, 3, 5, 6, 7, 8, 13, 4, 9, 14};
    int toCome = 14;
    for (std::uint16_t number : kInOrder)
        read(toCome--, number);
    if (version.unrounded >= 4.0f) {
        read(toCome--, 15);
    } else {
        // Clears what a connection to newer firmware may have left in the record.
        Guard lock(LinkLock());
        parameters_.parameter15 = 0;
    }
    read(toCome--, 11);
    progress(toCome);
    return allAnswered;
}

WriteResult ParameterRecord::Write(std::uint32_t number, double value, bool restrictedPermitted,
                                   const Exchange& exchange)
{
    const instrument::ParameterInfo* parameter = instrument::FindParameter(number);
    if (parameter != nullptr && !restrictedPermitted && parameter->restricted)
        return {WriteOutcome::NotPermitted};
    // Tested after the permission, so a restricted read-only parameter without the unlock gives
    // NotPermitted.
    if (parameter == nullptr || parameter->readOnly)
        return {WriteOutcome::Unchanged};  // nothing is sent
    // Copy takes the link lock itself, so it must not be held here: the mutex is not recursive.
    if (instrument::SameAsRecord(Copy(), *parameter, value))
        return {WriteOutcome::Unchanged};

    DeviceCommand command{};
    command.code = kWriteParameter;
    command.parameter = static_cast<std::uint16_t>(number);
    const instrument::ValueBytes bytes = instrument::EncodeWrite(*parameter, value);
    std::memcpy(command.value, bytes.data(), bytes.size());
    command.writeGuard = settings::kWriteGuard;
    if (exchange(command) != -1)
        return {WriteOutcome::NotAnswered};  // the record keeps the value the instrument has confirmed
    // An answer that says no is an answer, not a confirmation.
    if (command.result != 0)
        return {WriteOutcome::Refused, command.result};

    Guard lock(LinkLock());
    instrument::StoreConfirmed(parameters_, *parameter, value);
    if (number == 4)
        fullHardwareNumber_ = static_cast<std::int32_t>(instrument::IntegerBits(*parameter, value));
    return {WriteOutcome::Confirmed};
}

DeviceStatus ParameterRecord::Derive(const StatusBlock& block, LinkOwner* owner)
{
    DeviceStatus status;
    // Relies on DeviceStatus beginning with the same layout as StatusBlock.
    std::memcpy(&status, &block, sizeof block);
    status.focusPositionPercent = 0;
    status.inletFlow = 0;
    status.outletFlow = 0;
    status.flowRatioPercent = 0;
    float version;
    {
        Guard lock(LinkLock());
        version = parameters_.firmwareVersion;
    }
    // The float nearest 3.7 lies above the double 3.7: a stored 3.7 counts.
    if (!(static_cast<double>(version) > 3.7))
        return status;
    const bool focus = status.focusMode != 0;
    // A refFlow of 0 would divide by zero; the ratio and position then stay 0. With partFlow 30
    // and refFlow 120 the ratio is 25.
    if (focus && status.refFlow != 0 && status.gateFlow != 0) {
        const float ratio = status.partFlow * 100 / status.refFlow;
        status.flowRatioPercent = ratio;
        status.focusPositionPercent = owner != nullptr ? owner->FocusPositionPercent(ratio) : 0.0f;
    }
    // With focus, partFlow 30 and refFlow 120 give inlet 30 and outlet 90; without it, inflows 50
    // and 70 with refFlow 40 give 120 and 80.
    status.inletFlow = focus ? status.partFlow : status.inFlowA + status.inFlowB;
    status.outletFlow = focus ? status.refFlow - status.partFlow : status.inFlowA + status.inFlowB - status.refFlow;
    return status;
}

}  // namespace solvane::link
