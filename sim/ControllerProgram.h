#pragma once
// The instrument's controller program as the simulator runs it: the PLC's
// flag memory with the command, answer and status areas, the instrument's
// parameters and firmware version, and the commands it carries out. Knows
// nothing of sockets or frames; the simulator calls it under its lock. Its
// cycle, its state after a boot and its faults are read from the options.

#include "instrument/Parameters.h"
#include "sim/SimulatedController.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace solvane::sim {

using SimClock = std::chrono::steady_clock;
using DeviceCommandBytes = std::array<std::uint8_t, sizeof(instrument::DeviceCommand)>;

// What the instrument holds besides the flag memory.
struct InstrumentState {
    std::array<double, 16> parameters{};
    std::uint8_t major = 0, minor = 0;
    std::int32_t hardwareNumber = 0;
    std::int16_t state = 0, stateDetail = 0;
    std::uint32_t errorCode = 0;
    float refFlow = 0, gateFlow = 0, partFlow = 0, inFlowA = 0, inFlowB = 0;
    std::uint8_t focusMode = 0;
};

// What a carried-out command sets off beyond the flag memory and the faults.
struct CommandEffects {
    bool drop = false;    // every connection is closed after this write's reply
};

class ControllerProgram {
public:
    // options outlives the program; its faults change as they strike.
    explicit ControllerProgram(ControllerOptions& options);

    // ADS result for a range of the flag memory (0 when it lies inside).
    std::uint32_t CheckRange(std::uint32_t group, std::uint32_t offset, std::uint32_t length) const;
    std::span<const std::uint8_t> Memory(std::uint32_t offset, std::uint32_t length) const;
    // Stores a write; a change of the command area's code or number runs the
    // program (unless stopped), at once or, with a cycle, in the next one.
    CommandEffects Write(std::uint32_t offset, std::span<const std::uint8_t> data, bool running,
                         SimClock::time_point now);

    // Answers that come late, and the cycle that looks at a written command.
    std::optional<SimClock::time_point> NextDue() const;
    // running: the controller's ADS state at this time.
    CommandEffects Tick(SimClock::time_point now, bool running);

    // A restart: flag memory cleared, the state the options give after a
    // boot; after a new image also factory parameters (the hardware number
    // stays), while a restart of its own keeps what the instrument holds.
    void Restart(bool factoryParameters = true);

    // Called after every change of the instrument's state fields.
    void UpdateStatus();
    // Parameter 10 as the host reads it.
    double Parameter(int number) const;

    InstrumentState instrument;
    std::vector<CommandRecord> commands;
    int rejectedWrites = 0;

private:
    struct DelayedAnswer {
        SimClock::time_point due;
        DeviceCommandBytes answer;
    };

    CommandEffects TakeCommand(bool running, SimClock::time_point now);
    CommandEffects Run(SimClock::time_point now);
    instrument::ValueBytes Encode(const instrument::ParameterInfo& parameter) const;
    void Decode(const instrument::ParameterInfo& parameter, const instrument::DeviceCommand& command);

    ControllerOptions& options_;
    Faults& faults_;
    std::array<std::uint8_t, kFlagMemorySize> memory_{};
    std::uint16_t lastCode_ = 0;
    std::uint32_t lastSequence_ = 0;
    std::deque<DelayedAnswer> delayedAnswers_;
    // When the cycle after a write to the command area looks at it.
    std::optional<SimClock::time_point> commandCycle_;
};

}  // namespace solvane::sim
