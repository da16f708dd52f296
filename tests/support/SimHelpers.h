#pragma once
// A simulated controller on a loopback address of its own, for one test.

#include "ads/AdsLib.h"
#include "sim/SimulatedController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace solvane::test {

inline std::unique_ptr<sim::SimulatedController> StartSim(sim::ControllerOptions options = {})
{
    auto controller = std::make_unique<sim::SimulatedController>(std::move(options));
    std::string error;
    if (!controller->Start(&error))
        ADD_FAILURE() << "simulated controller did not start: " << error;
    return controller;
}

inline ads::AmsAddr ControllerAddr(const sim::SimulatedController& controller)
{
    return ads::AmsAddr{controller.NetId(), ads::kPlcPort};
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
