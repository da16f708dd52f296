#include "sim/ControllerProgram.h"

#include "ads/AmsFrame.h"
#include "solvane/BuildSettings.h"

#include <algorithm>
#include <cstring>

namespace solvane::sim {

using instrument::DeviceCommand;
using instrument::kAnswerArea;
using instrument::kCommandArea;
using instrument::kStatusArea;
using instrument::WireEncoding;

ControllerProgram::ControllerProgram(ControllerOptions& o) : options_(o), faults_(o.faults)
{
    instrument.parameters = o.parameters;
    instrument.major = o.firmwareMajor;
    instrument.minor = o.firmwareMinor;
    instrument.hardwareNumber = o.hardwareNumber;
    instrument.state = o.state;
    instrument.stateDetail = o.stateDetail;
    instrument.errorCode = o.errorCode;
    instrument.refFlow = o.refFlow;
    instrument.gateFlow = o.gateFlow;
    instrument.partFlow = o.partFlow;
    instrument.inFlowA = o.inFlowA;
    instrument.inFlowB = o.inFlowB;
    instrument.focusMode = o.focusMode;
    UpdateStatus();
}

// Replaces the block as a whole, including anything a host has written into that area. The
// hardware number and firmware version are not part of it, so changing those needs no call.
void ControllerProgram::UpdateStatus()
{
    instrument::StatusBlock s{};
    s.state = instrument.state;
    s.stateDetail = instrument.stateDetail;
    s.errorCode = instrument.errorCode;
    s.refFlow = instrument.refFlow;
    s.gateFlow = instrument.gateFlow;
    s.partFlow = instrument.partFlow;
    s.inFlowA = instrument.inFlowA;
    s.inFlowB = instrument.inFlowB;
    s.focusMode = instrument.focusMode;
    std::memcpy(memory_.data() + kStatusArea.offset, &s, sizeof s);
}

// Parameters 4 and 10 are held outside the array, as the hardware number and the version bytes, so
// they are answered before the array is consulted. Numbers out of range give 0.
double ControllerProgram::Parameter(int number) const
{
    if (number == 4)
        return instrument.hardwareNumber;
    if (number == 10)
        return instrument::DecodeFirmwareVersion(instrument.major, instrument.minor).stored;
    if (number < 0 || number >= instrument::kParameterCount)
        return 0;
    return instrument.parameters[static_cast<std::size_t>(number)];
}

std::uint32_t ControllerProgram::CheckRange(std::uint32_t group, std::uint32_t offset, std::uint32_t length) const
{
    if (group != kFlagGroup)
        return ads::kErrInvalidGroup;
    if (offset >= kFlagMemorySize)
        return ads::kErrInvalidOffset;
    // Subtracting is sound because the offset is already known to be below the size. Adding could
    // wrap: offset 16 plus length 4294967288 is 8 in 32 bits and would pass. A length of zero is
    // accepted.
    if (length > kFlagMemorySize - offset)
        return ads::kErrInvalidSize;
    return ads::kNoError;
}

// Returns a view of the live memory, not a copy, so it shows later writes and must not be used
// after the lock is released.
std::span<const std::uint8_t> ControllerProgram::Memory(std::uint32_t offset, std::uint32_t length) const
{
    return std::span<const std::uint8_t>(memory_).subspan(offset, length);
}

CommandEffects ControllerProgram::Write(std::uint32_t offset, std::span<const std::uint8_t> data, bool running,
                                        SimClock::time_point now)
{
    std::memcpy(memory_.data() + offset, data.data(), data.size());
    if (offset >= kCommandArea.End() || offset + data.size() <= kCommandArea.offset)
        return {};
    if (options_.cyclePeriod.count() > 0) {
        // The cycle sees what the area holds then; later writes before it
        // do not move it.
        if (!commandCycle_)
            commandCycle_ = now + options_.cyclePeriod;
        return {};
    }
    return TakeCommand(running, now);
}

CommandEffects ControllerProgram::TakeCommand(bool running, SimClock::time_point now)
{
    DeviceCommand command;
    std::memcpy(&command, memory_.data() + kCommandArea.offset, sizeof command);
    if (command.code == lastCode_ && command.sequenceNumber == lastSequence_)
        return {};
    lastCode_ = command.code;
    lastSequence_ = command.sequenceNumber;
    if (command.code == instrument::kCommandNone || !running)
        return {};  // nothing to do, or the program is stopped
    return Run(now);
}

CommandEffects ControllerProgram::Run(SimClock::time_point now)
{
    DeviceCommand cmd;
    std::memcpy(&cmd, memory_.data() + kCommandArea.offset, sizeof cmd);
    CommandRecord record;
    std::memcpy(record.bytes.data(), &cmd, sizeof cmd);
    record.code = cmd.code;
    record.sequenceNumber = cmd.sequenceNumber;
    record.parameter = cmd.parameter;

    DeviceCommand answer = cmd;
    answer.result = 0;
    bool answerIt = !faults_.commandsUnanswered && cmd.code != faults_.unansweredCode;
    if (cmd.code == instrument::kWriteParameter && faults_.unansweredWrites > 0) {
        --faults_.unansweredWrites;
        answerIt = false;
    }
    const instrument::ParameterInfo* parameter = instrument::FindParameter(cmd.parameter);
    switch (cmd.code) {
    case instrument::kReadParameter:
        if (parameter != nullptr) {
            const auto v = Encode(*parameter);
            std::memcpy(answer.value, v.data(), v.size());
        } else {
            answer.result = 1;
        }
        break;
    case instrument::kWriteParameter:
        // Only with the firmware's write-enable constant.
        if (cmd.writeGuard != settings::kWriteGuard) {
            ++rejectedWrites;
            answerIt = false;
        } else if (static_cast<int>(cmd.parameter) == faults_.refusedParameterWrite) {
            answer.result = 1;
        } else if (answerIt && parameter != nullptr &&
                   static_cast<int>(cmd.parameter) != faults_.ignoredParameterWrite) {
            Decode(*parameter, cmd);
        }
        break;
    case instrument::kAnnounceHost:
    case instrument::kReleaseHost:
        break;
    default:
        answer.result = 1;  // unknown command
        break;
    }
    record.answered = answerIt;
    commands.push_back(record);

    CommandEffects effects;
    if (faults_.failReadsAfterCode != 0 && cmd.code == faults_.failReadsAfterCode) {
        if (faults_.failReadsAfterCount > 0)
            faults_.failReads = faults_.failReadsAfterCount;
        faults_.failReadsAfterCode = 0;
    }
    if (faults_.dropAfterCode != 0 && cmd.code == faults_.dropAfterCode) {
        effects.drop = true;
        faults_.dropAfterCode = 0;
    }
    if (!answerIt)
        return effects;
    DeviceCommandBytes bytes;
    std::memcpy(bytes.data(), &answer, sizeof answer);
    const std::chrono::milliseconds delay =
        cmd.code == instrument::kWriteParameter ? std::max(faults_.answerDelay, faults_.writeAnswerDelay)
                                                : faults_.answerDelay;
    if (delay.count() > 0)
        delayedAnswers_.push_back({now + delay, bytes});
    else
        std::memcpy(memory_.data() + kAnswerArea.offset, bytes.data(), bytes.size());
    return effects;
}

instrument::ValueBytes ControllerProgram::Encode(const instrument::ParameterInfo& p) const
{
    instrument::ValueBytes v{};
    const double held = instrument.parameters[p.number];
    switch (p.encoding) {
    case WireEncoding::None:
        break;
    case WireEncoding::Version:
        v[0] = instrument.major;
        v[1] = instrument.minor;
        break;
    case WireEncoding::Int32:
        ads::PutU32(v.data(), static_cast<std::uint32_t>(instrument.hardwareNumber));
        break;
    case WireEncoding::UInt32:
        // Going through a signed 64-bit value keeps negative numbers defined: -1 becomes
        // 0xFFFFFFFF, whereas converting a negative double straight to an unsigned type is
        // undefined.
        ads::PutU32(v.data(), static_cast<std::uint32_t>(static_cast<std::int64_t>(held)));
        break;
    case WireEncoding::Bool:
        v[0] = held != 0 ? 1 : 0;
        break;
    case WireEncoding::Float:
    case WireEncoding::FloatTruncated: {
        const float f = static_cast<float>(held);
        std::memcpy(v.data(), &f, 4);
        break;
    }
    }
    return v;
}

// Read-only parameters are left alone without telling the caller, so Run still answers with result
// 0. Int32 values go to the hardware number, the same place Encode takes them from.
void ControllerProgram::Decode(const instrument::ParameterInfo& p, const DeviceCommand& command)
{
    if (p.readOnly)
        return;
    switch (p.encoding) {
    case WireEncoding::Int32:
        instrument.hardwareNumber = command.ValueInt32();
        break;
    case WireEncoding::UInt32:
        instrument.parameters[p.number] = static_cast<double>(command.ValueU32());
        break;
    default:
        instrument.parameters[p.number] = command.ValueFloat();
        break;
    }
}

std::optional<SimClock::time_point> ControllerProgram::NextDue() const
{
    std::optional<SimClock::time_point> due = commandCycle_;
    if (!delayedAnswers_.empty())
        due = due ? std::min(*due, delayedAnswers_.front().due) : delayedAnswers_.front().due;
    return due;
}

CommandEffects ControllerProgram::Tick(SimClock::time_point now, bool running)
{
    CommandEffects effects;
    if (commandCycle_ && *commandCycle_ <= now) {
        commandCycle_.reset();
        effects = TakeCommand(running, now);
    }
    while (!delayedAnswers_.empty() && delayedAnswers_.front().due <= now) {
        std::memcpy(memory_.data() + kAnswerArea.offset, delayedAnswers_.front().answer.data(), kAnswerArea.size);
        delayedAnswers_.pop_front();
    }
    return effects;
}

void ControllerProgram::Restart(bool factoryParameters)
{
    for (std::size_t i = 0; factoryParameters && i < instrument.parameters.size(); ++i)
        if (i != 4)
            instrument.parameters[i] = options_.factoryParameters[i];
    memory_.fill(0);
    if (faults_.staleAnswerAfterRestart) {
        instrument::DeviceCommand stale{};
        stale.code = instrument::kReadParameter;
        stale.parameter = 10;
        stale.value[0] = 4;
        stale.value[1] = 3;
        std::memcpy(memory_.data() + kAnswerArea.offset, &stale, sizeof stale);
    }
    lastCode_ = 0;
    lastSequence_ = 0;
    delayedAnswers_.clear();
    commandCycle_.reset();
    instrument.state = options_.bootState;
    UpdateStatus();
}

}  // namespace solvane::sim
