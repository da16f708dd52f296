#pragma once
// What one address says when asked, with read requests only, whether a
// controller is there: its device information (ADS ReadDeviceInfo), its ADS
// state (ReadState) and the status block the connect reads (0x4020, 164,
// 61), sent together on a connection of the probe's own and closed at once.
// Nothing is written, so a controller that is not ours is as untouched as if
// it had not been asked; the process's ADS port and its connections (an
// open link's) are not used.

#include "ads/AdsDef.h"
#include "instrument/ControllerBlocks.h"
#include "platform/HostAddress.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace solvane::link {

struct ProbeTimes {
    // A host that does not take the connection in this time is taken as
    // absent: on a LAN a present one answers within milliseconds.
    std::chrono::milliseconds connect{450};
    // The three replies, once connected.
    std::chrono::milliseconds replies{1000};
};

// An ADS device that answered.
struct ProbedController {
    platform::IPv4 address;
    // 0: it serves the NetId this tool uses (address.1.1, port 800); else
    // the AMS error it answered with (0x7: another NetId, 0x6: no port 800).
    long netIdError = 0;
    std::optional<std::string> deviceName;
    std::optional<ads::AdsVersion> deviceVersion;
    std::optional<std::uint16_t> adsState;
    std::optional<instrument::StatusBlock> status;

    bool AnswersAsOwnNetId() const { return netIdError == 0; }
};

// Nothing when no ADS device answers there (nobody, nothing listening on
// port 48898, or something that is no ADS device).
std::optional<ProbedController> ProbeController(const platform::IPv4& address, const ProbeTimes& times = {});

}  // namespace solvane::link
