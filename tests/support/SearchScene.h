#pragma once
// What the windows' search tests meet, on a loopback network of the test's
// own: a running controller (.10), one reporting error code 3 (.11), one set
// up with another AMS NetId (.12), a web server on port 48898 (.20) and an
// address that never answers (.21).

#include "tests/support/SearchNetwork.h"
#include "tests/support/SimHelpers.h"

#include <memory>
#include <utility>

namespace solvane::test {

struct SearchScene {
    SearchScene()
    {
        auto make = [&](int host, sim::ControllerOptions o) {
            o.address = net.HostText(host);
            return StartSim(std::move(o));
        };
        running = make(10, {});
        sim::ControllerOptions failing;
        failing.errorCode = 3;
        error = make(11, failing);
        sim::ControllerOptions otherNetId;
        otherNetId.netId = ads::AmsNetId{{10, 9, 8, 7, 1, 1}};
        other = make(12, otherNetId);
    }

    OwnNetwork net;
    std::unique_ptr<sim::SimulatedController> running, error, other;
    PlainListener web{net.Host(20)};
    SilentAddress silent{net.Host(21)};
};

}  // namespace solvane::test
