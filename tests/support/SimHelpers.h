#pragma once
// A simulated controller on a loopback address of its own, for one test.

#include "ads/AdsLib.h"
#include "instrument/ControllerBlocks.h"
#include "platform/Socket.h"
#include "sim/SimulatedController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace solvane::test {

// Polls until done() holds or the time is up; says whether it held. Threads
// of the link and the simulator get there sooner or later on a loaded machine,
// so tests wait for what they check rather than for a fixed time.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(2000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::unique_ptr<sim::SimulatedController> StartSim(sim::ControllerOptions options = {})
{
    auto controller = std::make_unique<sim::SimulatedController>(std::move(options));
    std::string error;
    if (!controller->Start(&error))
        ADD_FAILURE() << "simulated controller did not start: " << error;
    return controller;
}

// How many commands of this code the controller received.
inline int CommandsOf(const sim::SimulatedController& controller, std::uint16_t code)
{
    int n = 0;
    for (const auto& c : controller.Commands())
        n += c.code == code ? 1 : 0;
    return n;
}

// (parameter, value) of every parameter write the controller received, in
// order: the integers (4, and 11 unsigned) exactly, the floats as floats.
inline std::vector<std::pair<int, double>> ParameterWrites(const sim::SimulatedController& controller)
{
    std::vector<std::pair<int, double>> out;
    for (const auto& c : controller.Commands()) {
        if (c.code != instrument::kWriteParameter)
            continue;
        instrument::DeviceCommand command;
        std::memcpy(&command, c.bytes.data(), sizeof command);
        const double value = c.parameter == 4    ? static_cast<double>(command.ValueInt32())
                             : c.parameter == 11 ? static_cast<double>(command.ValueU32())
                                                 : static_cast<double>(command.ValueFloat());
        out.emplace_back(c.parameter, value);
    }
    return out;
}

// Whether a connect to the ADS port at ip is taken within limit (one that
// goes unanswered is not).
inline bool ConnectsWithin(const std::array<std::uint8_t, 4>& ip, std::chrono::milliseconds limit)
{
    const platform::SocketHandle socket = platform::OpenTcpSocket(true);
    const bool taken = platform::ConnectBefore(socket, platform::IPv4{ip}, ads::kAmsTcpPort,
                                               platform::DeadlineAfter(limit)) == platform::ConnectResult::Connected;
    platform::CloseSocket(socket);
    return taken;
}

inline ads::AmsAddr ControllerAddr(const sim::SimulatedController& controller)
{
    return ads::AmsAddr{controller.NetId(), instrument::kControllerAdsPort};
}

// Opens the process's ADS port for the test and closes it afterwards.
class AdsPortGuard {
public:
    explicit AdsPortGuard(long timeoutMs = 2000)
    {
        port_ = ads::AdsPortOpen();
        ads::AdsSyncSetTimeoutEx(port_, timeoutMs);
    }
    ~AdsPortGuard() { ads::AdsPortClose(); }
    long port() const { return port_; }

private:
    long port_;
};

}  // namespace solvane::test
