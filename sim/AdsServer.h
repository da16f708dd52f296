#pragma once
// The controller's ADS server as the simulator runs it: one request in, the
// reply out (with how late it is to go), no sockets. Reads and writes reach
// the controller program's flag memory; run-state changes start and end the
// firmware loader's sessions.

#include "ads/AmsFrame.h"
#include "sim/ControllerProgram.h"
#include "sim/FirmwareLoader.h"

#include <chrono>
#include <optional>
#include <vector>

namespace solvane::sim {

class AdsServer {
public:
    AdsServer(ControllerProgram& program, FirmwareLoader& loader, Faults& faults)
        : program_(program), loader_(loader), faults_(faults)
    {
    }

    struct Outcome {
        std::vector<std::uint8_t> reply;
        std::chrono::milliseconds delay{0};
        bool dropAll = false;     // every connection goes after this reply
        bool restart = false;     // the loader accepted an image: restart with it
        std::chrono::milliseconds silence{0};  // after this reply, silent and taking no connect this long
    };

    Outcome Handle(const ads::AmsFrameView& frame, const platform::IPv4& peer, const ads::AmsNetId& self,
                   SimClock::time_point now);

    std::uint16_t adsState = ads::kAdsStateRun;
    std::vector<RequestRecord> requests;
    std::vector<std::uint16_t> writeControlStates;
    int readsServed = 0;

private:
    std::vector<std::uint8_t> Read(std::span<const std::uint8_t> data);
    std::vector<std::uint8_t> Write(std::span<const std::uint8_t> data, Outcome& outcome, SimClock::time_point now);
    std::vector<std::uint8_t> WriteControl(std::span<const std::uint8_t> data, Outcome& outcome);

    ControllerProgram& program_;
    FirmwareLoader& loader_;
    Faults& faults_;
};

}  // namespace solvane::sim
